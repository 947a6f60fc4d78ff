// The serial device in place of the PC's UART: the COM table, a raw 8N1 line
// at the tester's baud, read at the reader's own wait, which hands every byte
// to the link.
// The link talks to it through SerialDevice, which tests replace with a fake.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace serial {

// The COM table: port 1 and 2 are device paths from TOLV_COM1 and TOLV_COM2,
// by default /dev/ttyS0 and /dev/ttyS1.
std::string ComPortPath(int port);
// The base word of the port: 3F8 (port 1) or 2F8 (port 2) hex when its path
// opens as a terminal device (or another program holds it, which the open
// then reports), else 0. The tester's own terminal is never a port.
uint16_t ComPortBase(int port);
// Why the base word is 0, in plain words for the mechanic (missing device,
// with the variable to set; no permission, with the device's group to join;
// not a serial device; the terminal the tester runs in).
std::string ComPortProblem(int port);

enum class SerialOpen { kOk, kNotFound, kInUse };

// Receives each byte from the line, inside the reader's wait.
using RxHandler = std::function<void(uint8_t byte)>;

// The operations on one device: a real one's (SerialPort), bound to its own
// state, or those of a fake that tests put in its place.
struct SerialDevice {
  // Opens, takes exclusive use, saves the settings, sets raw 8N1 at baud,
  // raises DTR and RTS, asks for low latency, flushes.
  // kNotFound or kInUse with a reason in why; nothing is left changed then.
  std::function<SerialOpen(const std::string& path, uint32_t baud, RxHandler rx, std::string* why)>
      open;
  // Writes up to n bytes without blocking and returns how many the device
  // took: 0 while it takes none. A device that went away takes them all; they
  // are lost, as on an unplugged cable.
  std::function<size_t(const uint8_t* bytes, size_t n)> send;
  // One wait on the line, the terminal's input (terminal.h) and the wake
  // descriptor: until the bytes expected are due (see expect), a key, a
  // Wake, a signal or timeout_ms; then what the line has brought goes to the
  // handler, a ring's worth at most. While the device is gone, the wait
  // looks for it again about once a second.
  std::function<void(int timeout_ms)> wait;
  // Blocks until the device takes bytes again, a Wake, a signal or timeout_ms.
  std::function<void(int timeout_ms)> wait_writable;
  // The reader waits for this many more bytes: the next wait is timed to when
  // the last of them is due (the echo, the ECU's turnaround, the answer at
  // the line's rate, as the line has shown it keeps them), and ends on the
  // next byte only once they are overdue.
  std::function<void(int bytes)> expect;
  // Restores the saved settings, releases, closes.
  std::function<void()> close;
  // The COM table's test of a port's path: opens it as the open above does,
  // without taking it, and closes it again. 0 when it is a terminal device,
  // ENOTTY when it opens but is none, else the open's errno (EBUSY: another
  // program holds it, so it is there).
  std::function<int(const std::string& path)> probe;
};

// A real serial device: its state (the descriptor, the settings found, the
// timing of its bytes, its losses) and the operations on it. The link holds
// one; it is opened and closed through Device().
struct DeviceState;
class SerialPort {
 public:
  SerialPort();
  ~SerialPort();
  SerialPort(SerialPort&&) noexcept;
  SerialPort& operator=(SerialPort&&) noexcept;
  const SerialDevice& Device() const { return device_; }

 private:
  std::unique_ptr<DeviceState> state_;
  SerialDevice device_;
};

// How many times the real device opened last has gone away (a hang-up, EIO,
// ENXIO) since it was opened; each loss is counted as the wait lets go.
int DeviceLosses();
// Whether the real device opened last is gone now (and looked for again):
// what is sent meanwhile goes nowhere. False for a device that tests put in
// its place.
bool DeviceGone();
// How long it has been gone since it was opened, in all, in milliseconds.
int64_t DeviceAbsentMs();

// The real device's waits go through epoll where the kernel has
// epoll_pwait2 (Linux 5.11 on) and through ppoll elsewhere; tests take the
// ppoll path on any kernel with true, and false gives the choice back.
void UsePpollForLineWaits(bool ppoll);

// The device to use for port: the one tests put in the real one's place, or
// port's own.
const SerialDevice& DeviceFor(const SerialPort& port);
// The same for a real device of the module's own (the COM table's probe,
// tests of the device itself).
const SerialDevice& Serial();
// nullptr puts the real device back.
void SetSerialDevice(const SerialDevice* device);

}  // namespace serial
