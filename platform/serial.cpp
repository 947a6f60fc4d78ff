// The real serial device in place of the PC's UART: a raw 8N1 line on a
// terminal device, and a receiver thread in place of the receive interrupt.
#include "platform/serial.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/device_words.h"
#include "platform/latency_timer.h"
#include "platform/trace.h"
#include "platform/wake.h"

namespace platform {

namespace {

// A device that went away is looked for again about once a second.
constexpr int kReopenIntervalMs = 1000;
// The receiver never sleeps longer than this for bytes it was told to expect.
constexpr long kMaxPacingNs = 20'000'000;
// Start bit, 8 data bits, stop bit.
constexpr long kBitsPerByte = 10;
// Reads of one receiver round: more than a whole ring's worth, so that
// nothing is left behind on a line that keeps to its baud.
constexpr int kReadsPerRound = 4;

struct Speed {
  uint32_t baud;
  speed_t code;
};

constexpr Speed kSpeeds[] = {
    {1200, B1200},   {2400, B2400},   {4800, B4800},     {9600, B9600},     {19200, B19200},
    {38400, B38400}, {57600, B57600}, {115200, B115200}, {230400, B230400},
};

// What the device is opened with; the receiver opens it again with the same.
struct Line {
  std::string path;
  uint32_t baud = 0;
  speed_t speed = B0;
  RxHandler rx = nullptr;
};

// One open descriptor and what has been done to it so far, so that a failure
// part-way undoes exactly that.
struct Handle {
  int fd = -1;
  bool locked = false;
  bool exclusive = false;
  bool settings_changed = false;
  termios found{};
};

bool Opened = false;
Line Current;
// Guards Device.fd between the foreground's send and the receiver, which
// drops and reopens a device that went away.
std::mutex DeviceMutex;
Handle Device;
// The settings found by the first open; close puts these back, also on a
// device that was reopened meanwhile.
termios FoundSettings{};
int StopFd = -1;
std::thread Receiver;
std::atomic<int> ExpectedBytes{0};
std::atomic<int> Losses{0};  // written by the receiver, read by the foreground
LatencyTimer OpenedTimer;    // of the device opened last

std::string Failed(const std::string& what, const std::string& path, int err) {
  return "cannot " + what + " " + path + ": " + std::strerror(err);
}

// Undoes what h records, the settings back to *restore when given, and
// closes. Closing alone would release the lock, but a dup'd descriptor
// elsewhere would keep it; the explicit steps do not depend on that.
void ReleaseHandle(Handle* h, const termios* restore) {
  if (h->fd >= 0) {
    // Output that a stalled line never took would hold up the close (a serial
    // driver waits up to 30 s for it to drain).
    if (h->settings_changed) tcflush(h->fd, TCOFLUSH);
    if (h->settings_changed && restore) tcsetattr(h->fd, TCSANOW, restore);
    if (h->exclusive) ioctl(h->fd, TIOCNXCL);
    if (h->locked) flock(h->fd, LOCK_UN);
    close(h->fd);
  }
  *h = Handle{};
}

// Whether another program has taken exclusive use with TIOCEXCL. Root opens
// such a device all the same, so it is asked.
bool HeldExclusive(int fd) {
  int exclusive = 0;
  return ioctl(fd, TIOCGEXCL, &exclusive) == 0 && exclusive != 0;
}

// Opens the path and takes exclusive use of it. On failure nothing is left
// open and why says what stood in the way.
SerialOpen TakeDevice(const std::string& path, Handle* h, std::string* why) {
  // The tester's own terminal is never opened as the line: its settings and
  // the user's keys would be the ECU's.
  if (std::string own = OwnTerminalProblem(path); !own.empty()) {
    *why = own;
    return SerialOpen::kNotFound;
  }
  h->fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (h->fd < 0) {
    const int err = errno;
    *why = OpenProblem(path, err);
    // Another program's TIOCEXCL refuses the open itself.
    return err == EBUSY ? SerialOpen::kInUse : SerialOpen::kNotFound;
  }
  if (isatty(h->fd) != 1) {
    *why = NotSerialProblem(path);
    ReleaseHandle(h, nullptr);
    return SerialOpen::kNotFound;
  }
  if (HeldExclusive(h->fd)) {
    // Let go first, so that the holders named are the others.
    ReleaseHandle(h, nullptr);
    *why = InUseProblem(path);
    return SerialOpen::kInUse;
  }
  // flock holds even against root, whom TIOCEXCL does not stop.
  if (flock(h->fd, LOCK_EX | LOCK_NB) != 0) {
    const int err = errno;
    ReleaseHandle(h, nullptr);
    *why = err == EWOULDBLOCK ? InUseProblem(path) : Failed("lock", path, err);
    return err == EWOULDBLOCK ? SerialOpen::kInUse : SerialOpen::kNotFound;
  }
  h->locked = true;
  if (ioctl(h->fd, TIOCEXCL) != 0) {
    *why = Failed("take exclusive use of", path, errno);
    ReleaseHandle(h, nullptr);
    return SerialOpen::kNotFound;
  }
  h->exclusive = true;
  return SerialOpen::kOk;
}

// The settings read back are those of a raw 8N1 line at speed.
bool IsRawLine(const termios& t, speed_t speed) {
  const tcflag_t cflag_off = PARENB | CSTOPB | CRTSCTS;
  const tcflag_t iflag_off = IXON | IXOFF | IXANY | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT;
  const tcflag_t lflag_off = ICANON | ECHO | ISIG | IEXTEN;
  return cfgetispeed(&t) == speed && cfgetospeed(&t) == speed && (t.c_cflag & CSIZE) == CS8 &&
         (t.c_cflag & cflag_off) == 0 && (t.c_cflag & (CLOCAL | CREAD)) == (CLOCAL | CREAD) &&
         (t.c_iflag & iflag_off) == 0 && (t.c_lflag & lflag_off) == 0 && (t.c_oflag & OPOST) == 0 &&
         t.c_cc[VMIN] == 0 && t.c_cc[VTIME] == 0;
}

// Saves the settings found in h->found and sets the raw line. False with
// why when the device does not take them; h records the change either way.
bool ApplyLineSettings(const Line& line, Handle* h, std::string* why) {
  if (tcgetattr(h->fd, &h->found) != 0) {
    *why = Failed("read the settings of", line.path, errno);
    return false;
  }
  termios t = h->found;
  cfmakeraw(&t);
  cfsetspeed(&t, line.speed);
  t.c_cflag &= ~static_cast<tcflag_t>(CSTOPB | CRTSCTS);
  t.c_iflag &= ~static_cast<tcflag_t>(IXOFF | IXANY);
  t.c_cflag |= CLOCAL | CREAD | CS8;
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  const int set = tcsetattr(h->fd, TCSANOW, &t);
  const int set_errno = errno;
  // Even a failed call may have changed some of the settings.
  h->settings_changed = true;
  // tcsetattr reports success when any one change took, so the settings are
  // read back and checked.
  termios now{};
  if (set != 0 || tcgetattr(h->fd, &now) != 0 || !IsRawLine(now, line.speed)) {
    *why = set != 0 ? Failed("set up", line.path, set_errno)
                    : line.path + " does not take the line settings (raw, " +
                          std::to_string(line.baud) + " baud, 8N1)";
    return false;
  }
  return true;
}

// A pseudo-terminal has no modem lines and no serial driver behind it.
bool NotThere(int err) {
  return err == ENOTTY || err == EINVAL;
}

// Raises DTR and RTS, which power many adapters, and asks for low latency,
// so that an FTDI adapter hands over bytes every 1 ms instead of every 16.
// False with why on an error other than the device lacking these.
bool RaiseLinesAndLatency(const std::string& path, int fd, std::string* why) {
  const int lines = TIOCM_DTR | TIOCM_RTS;
  if (ioctl(fd, TIOCMBIS, &lines) != 0 && !NotThere(errno)) {
    *why = Failed("raise DTR and RTS on", path, errno);
    return false;
  }
  serial_struct serial{};
  if (ioctl(fd, TIOCGSERIAL, &serial) != 0) {
    if (NotThere(errno)) return true;
    *why = Failed("read the driver settings of", path, errno);
    return false;
  }
  serial.flags |= ASYNC_LOW_LATENCY;
  if (ioctl(fd, TIOCSSERIAL, &serial) != 0 && !NotThere(errno)) {
    *why = Failed("ask for low latency on", path, errno);
    return false;
  }
  return true;
}

// Opens line.path and brings it to the line's settings. On failure every
// change made so far is undone, h is left closed and why says what failed.
SerialOpen OpenHandle(const Line& line, Handle* h, std::string* why) {
  *h = Handle{};
  const SerialOpen taken = TakeDevice(line.path, h, why);
  if (taken != SerialOpen::kOk) return taken;
  if (!ApplyLineSettings(line, h, why) || !RaiseLinesAndLatency(line.path, h->fd, why)) {
    const termios found = h->found;
    ReleaseHandle(h, &found);
    return SerialOpen::kNotFound;
  }
  // Whatever sat in the buffers belongs to nobody.
  tcflush(h->fd, TCIOFLUSH);
  return SerialOpen::kOk;
}

void DropDevice() {
  std::lock_guard<std::mutex> lock(DeviceMutex);
  ReleaseHandle(&Device, nullptr);
}

// The reader waits for more bytes: on a byte-paced line the receiver sleeps
// about as long as those still to come take, instead of waking for each. The
// kernel keeps them meanwhile. A USB converter hands them over in bursts:
// what has come already is not waited for. False when the receiver is to
// stop.
bool PaceForExpectedBytes() {
  const int expected = ExpectedBytes.load();
  if (expected <= 1) return true;
  int waiting = 1;  // poll said there is one at least
  if (ioctl(Device.fd, FIONREAD, &waiting) != 0) waiting = 1;
  const int to_come = expected - std::max(waiting, 1);
  if (to_come <= 0) return true;
  const long byte_ns = kBitsPerByte * 1'000'000'000L / static_cast<long>(Current.baud);
  const timespec pause{0, std::min(static_cast<long>(to_come) * byte_ns, kMaxPacingNs)};
  pollfd stop{StopFd, POLLIN, 0};
  return ppoll(&stop, 1, &pause, nullptr) <= 0;
}

// Hands the bytes waiting on the device to the handler, at most a few reads
// a round, so that a peer that floods the line cannot keep the receiver from
// seeing the stop. False when the device has gone away: a hang-up, or an
// error such as EIO or ENXIO.
bool ReadAvailable(short revents) {
  uint8_t buf[256];
  int got = 0;
  bool present = (revents & (POLLHUP | POLLERR | POLLNVAL)) == 0;
  for (int reads = 0; reads < kReadsPerRound; ++reads) {
    const ssize_t n = read(Device.fd, buf, sizeof buf);
    if (n > 0) {
      TraceReceived(buf, static_cast<size_t>(n));
      for (ssize_t i = 0; i < n; ++i) Current.rx(buf[i]);
      got += static_cast<int>(n);
      continue;
    }
    // With VMIN 0 an empty read returns 0; right after poll said readable,
    // nothing to read means a hang-up.
    if (n == 0 && got == 0 && (revents & POLLIN)) present = false;
    if (n < 0 && errno != EAGAIN && errno != EINTR) present = false;
    break;
  }
  int expected = ExpectedBytes.load();
  while (expected > 0 &&
         !ExpectedBytes.compare_exchange_weak(expected, std::max(0, expected - got))) {
  }
  return present;
}

// One round on a present device. False once the receiver is to stop.
bool ServeDevice() {
  pollfd p[2] = {{Device.fd, POLLIN, 0}, {StopFd, POLLIN, 0}};
  if (poll(p, 2, -1) < 0) return true;
  if (p[1].revents & POLLIN) return false;
  if (p[0].revents == POLLIN && !PaceForExpectedBytes()) return false;
  // The dead descriptor is closed, so nothing polls it again and spins.
  if (!ReadAvailable(p[0].revents)) {
    Losses.fetch_add(1);
    DropDevice();
    TraceDeviceLost();
  }
  return true;
}

// One round while the device is gone: after about a second, tries to open
// the same path with the same settings. False once the receiver is to stop.
bool AwaitReopen() {
  pollfd stop{StopFd, POLLIN, 0};
  if (poll(&stop, 1, kReopenIntervalMs) > 0) return false;
  Handle h;
  std::string why;
  if (OpenHandle(Current, &h, &why) != SerialOpen::kOk) return true;
  std::lock_guard<std::mutex> lock(DeviceMutex);
  Device = h;
  TraceDeviceBack();
  return true;
}

void ReceiverMain() {
  for (;;) {
    // Only this thread changes Device.fd while it runs.
    const bool go_on = Device.fd >= 0 ? ServeDevice() : AwaitReopen();
    if (!go_on) return;
  }
}

// Starts the receiver with the ending signals blocked, so that they reach the
// main thread and end its wait. False when no thread could be started.
bool StartReceiver() {
  StopFd = eventfd(0, EFD_CLOEXEC);
  if (StopFd < 0) return false;
  sigset_t block, old;
  sigemptyset(&block);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGCONT, SIGWINCH}) sigaddset(&block, sig);
  pthread_sigmask(SIG_BLOCK, &block, &old);
  bool started = true;
  try {
    Receiver = std::thread(ReceiverMain);
  } catch (const std::system_error&) {
    started = false;
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  if (!started) {
    close(StopFd);
    StopFd = -1;
  }
  return started;
}

void StopReceiver() {
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = write(StopFd, &one, sizeof one);
  if (Receiver.joinable()) Receiver.join();
  close(StopFd);
  StopFd = -1;
}

void CloseDevice() {
  if (!Opened) return;
  StopReceiver();
  std::lock_guard<std::mutex> lock(DeviceMutex);
  ReleaseHandle(&Device, &FoundSettings);
  Opened = false;
}

SerialOpen OpenDevice(const std::string& path, uint32_t baud, RxHandler rx, std::string* why) {
  std::string reason;
  Line line{path, baud, B0, rx};
  const Speed* speed = std::find_if(std::begin(kSpeeds), std::end(kSpeeds),
                                    [baud](const Speed& s) { return s.baud == baud; });
  if (speed == std::end(kSpeeds)) {
    if (why) *why = std::to_string(baud) + " baud is not a speed of this system";
    return SerialOpen::kNotFound;
  }
  line.speed = speed->code;
  // Opened aside first: a second open that fails leaves the open one alone.
  Handle h;
  const SerialOpen result = OpenHandle(line, &h, &reason);
  if (result != SerialOpen::kOk) {
    if (why) *why = reason;
    return result;
  }
  CloseDevice();
  Current = line;
  Device = h;
  FoundSettings = h.found;
  ExpectedBytes.store(0);
  Losses.store(0);
  TraceLineOpened(path, baud);
  if (!StartReceiver()) {
    ReleaseHandle(&Device, &FoundSettings);
    if (why) *why = Failed("start the receiver for", path, errno);
    return SerialOpen::kNotFound;
  }
  Opened = true;
  // Read once low latency was asked for: some drivers keep their timer all
  // the same, and then the user is told how to set it.
  OpenedTimer = ReadLatencyTimer(path);
  return SerialOpen::kOk;
}

size_t SendToDevice(const uint8_t* bytes, size_t n) {
  std::lock_guard<std::mutex> lock(DeviceMutex);
  // A device that went away is a silent line: the bytes are lost, as on an
  // unplugged cable, and the sender goes on.
  if (Device.fd < 0 || n == 0) return n;
  const ssize_t written = write(Device.fd, bytes, n);
  if (written > 0) return static_cast<size_t>(written);
  if (written == 0 || errno == EAGAIN || errno == EINTR) return 0;
  return n;
}

void WaitOnDevice(int timeout_ms) {
  WaitForWake(timeout_ms);
  // Taken after the wait, so none is lost: whoever wakes has already stored
  // the byte or set the signal flag that the caller looks at next. Left
  // pending, it would end every later wait at once and the reader would spin.
  DrainWake();
}

void WaitUntilWritable(int timeout_ms) {
  // A copy of the descriptor, so that the receiver may drop a device that
  // hangs up meanwhile without the wait holding the lock.
  int fd = -1;
  {
    std::lock_guard<std::mutex> lock(DeviceMutex);
    if (Device.fd >= 0) fd = fcntl(Device.fd, F_DUPFD_CLOEXEC, 0);
  }
  if (fd < 0) return;
  pollfd p[2] = {{fd, POLLOUT, 0}, {WakeFd(), POLLIN, 0}};
  [[maybe_unused]] const int n = poll(p, 2, timeout_ms < 0 ? -1 : timeout_ms);
  close(fd);
  DrainWake();
}

void ExpectBytes(int bytes) {
  ExpectedBytes.store(std::max(bytes, 0));
}

const SerialDevice kRealDevice{OpenDevice,        SendToDevice, WaitOnDevice,
                               WaitUntilWritable, ExpectBytes,  CloseDevice};
const SerialDevice* CurrentDevice = &kRealDevice;

}  // namespace

LatencyTimer AdapterLatencyTimer() {
  return OpenedTimer;
}

int DeviceLosses() {
  return Losses.load();
}

const SerialDevice& Serial() {
  return *CurrentDevice;
}

void SetSerialDevice(const SerialDevice* device) {
  CurrentDevice = device ? device : &kRealDevice;
}

}  // namespace platform
