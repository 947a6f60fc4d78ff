// The real serial device in place of the PC's UART: a raw 8N1 line on a
// terminal device. The receive interrupt is the reader's own wait: it sleeps
// until the bytes it waits for are due, with the signals and every party of
// the one wait (wait.h: the keys, the terminal's output) in the same wait,
// and then reads what the line has brought into the ring.
#include "serial/serial.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <utility>

#include "recordings/trace.h"
#include "runtime/clock.h"
#include "runtime/wait.h"
#include "runtime/wake.h"
#include "runtime/write_until_done.h"
#include "serial/device_words.h"
#include "serial/latency_timer.h"
#include "serial/line_probe.h"

namespace serial {

namespace {

// A device that went away is looked for again about once a second.
constexpr int64_t kReopenIntervalNs = 1'000'000'000;
// Start bit, 8 data bits, stop bit.
constexpr int64_t kBitsPerByte = 10;
// One read takes at most what the ring holds (250 bytes, 249 of them
// unread); the rest stays with the device for the next read.
constexpr size_t kReadBytes = 256;
// The ECU answers about this long after the request's last byte; what the
// line really takes is learned as it goes (see Timing).
constexpr int64_t kTurnaroundNs = 1'000'000;
// After a wait that woke on time, the next exchange's wait ends this much
// earlier, until one wakes before its last byte: then the moment the byte
// came is taken, with this margin, as the new aim.
constexpr int64_t kCreepNs = 3'000;
constexpr int64_t kMarginNs = 20'000;
// The learned lead or lag of the line against the byte times stays within this.
constexpr int64_t kMaxOffsetNs = 20'000'000;
// The waits end this close to the time they are given (the kernel's default
// is 50 us, a share of an exchange of 10 ms that the page would lose).
constexpr unsigned long kTimerSlackNs = 10'000;

struct Speed {
  uint32_t baud;
  speed_t code;
};

constexpr Speed kSpeeds[] = {
    {1200, B1200},   {2400, B2400},   {4800, B4800},     {9600, B9600},     {19200, B19200},
    {38400, B38400}, {57600, B57600}, {115200, B115200}, {230400, B230400},
};

// The speed of a baud rate, B0 with one line in *why when it has none here.
speed_t SpeedOf(uint32_t baud, std::string* why) {
  const Speed* speed = std::find_if(std::begin(kSpeeds), std::end(kSpeeds),
                                    [baud](const Speed& s) { return s.baud == baud; });
  if (speed != std::end(kSpeeds)) return speed->code;
  *why = std::to_string(baud) + " baud is not a speed of this system";
  return B0;
}

// What the device is opened with; a device that went away is opened again
// with the same.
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
  // The driver's flags as found (TIOCGSERIAL), when the open asked for low
  // latency on top of them: put back on release, or ftdi_sio keeps its timer
  // at 1 ms until the adapter is plugged in again.
  bool low_latency_asked = false;
  int found_flags = 0;
};

// When the bytes of the line are due. The k-th byte after a send comes
// back one byte time after the one before it: first the echo of the bytes
// sent, then, a turnaround after the echo's end, the ECU's answer. A wait
// for the last byte a reader expects is timed to that moment, moved by what
// the line has shown of itself (offset: a converter's latency, a peer that
// writes each byte as it starts on the wire rather than at its end).
struct Timing {
  int64_t byte_ns = 0;
  int64_t sent_at = 0;      // monotonic time of the last send that took bytes
  int64_t echo_bytes = 0;   // bytes sent from sent_at on
  int64_t got = 0;          // bytes read since sent_at
  int64_t expected = 0;     // bytes the reader still waits for
  int64_t offset = 0;       // learned: how much later than the byte times the line brings them
  int64_t latency_ns = 0;   // the converter's timer
  bool first_wait = false;  // the next wait is the exchange's first
  bool aimed = false;       // the exchange's first wait woke early: the catch is measured
  int64_t aim = 0;          // what the exchange's first wait aimed at (without the offset)
  bool waiting_for_arrival = false;  // the next wait ends on the line's next byte
};

// The line's waits go through two epoll sets kept from wait to wait, so that
// a wait is one call that looks at no descriptor on its way in: both hold the
// wake descriptor, the one wait's parties (wait.h: one descriptor for all of
// them, readable while one has its events) and the device; in `timed` the
// device reports only its hang-up (the wait is timed to when its bytes are
// due), in `arrival` its bytes too (the wait ends on the next). Where the
// kernel has no epoll_pwait2 (before 5.11), the waits use ppoll.
struct WaitSets {
  bool tried = false;
  bool use_ppoll = false;
  int timed = -1;
  int arrival = -1;
  int device = -1;  // the descriptor both sets hold, -1 none
};

}  // namespace

// A real device's state, one for each SerialPort: written by its operations
// (open, send, the waits, close); read by the questions about the device
// below when it is the one opened last.
struct DeviceState {
  bool opened = false;
  Line line;      // what the device was opened with
  Handle handle;  // the open descriptor, fd -1 while the device is gone
  // The settings found by the first open; close puts these back, also on a
  // device that was reopened meanwhile.
  termios found_settings{};
  Timing due;
  WaitSets sets;
  int losses = 0;
  int64_t lost_at = 0;        // when the device went away or was last looked for
  int64_t gone_since = 0;     // when the device went away, while it is gone
  int64_t absent_ns = 0;      // how long it was gone before, in all
  LatencyTimer opened_timer;  // of the device opened last
};

namespace {

// The module's own, apart from each device's state: written by the opens
// (the device opened last, which the questions below are about) and by the
// tests' choices (the device in the real one's place, the ppoll path).
struct SerialModule {
  const SerialDevice* seam = nullptr;
  const DeviceState* last_opened = nullptr;
  bool use_ppoll = false;
};
SerialModule Module;

std::string Failed(const std::string& what, const std::string& path, int err) {
  return "cannot " + what + " " + path + ": " + std::strerror(err);
}

// Undoes what h records, the settings back to *restore when given, and
// closes. Closing alone would release the lock, but a dup'd descriptor
// elsewhere would keep it; the explicit steps do not depend on that.
void ReleaseHandle(Handle* h, const termios* restore) {
  if (h->fd >= 0) {
    serial_struct serial{};
    if (h->low_latency_asked && ioctl(h->fd, TIOCGSERIAL, &serial) == 0) {
      constexpr int kLowLatency = static_cast<int>(ASYNC_LOW_LATENCY);
      serial.flags = (serial.flags & ~kLowLatency) | (h->found_flags & kLowLatency);
      ioctl(h->fd, TIOCSSERIAL, &serial);
    }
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

// Raises DTR and RTS, which power many adapters. False with why on an error
// other than the device lacking them.
bool RaiseLines(const std::string& path, int fd, std::string* why) {
  const int lines = TIOCM_DTR | TIOCM_RTS;
  if (ioctl(fd, TIOCMBIS, &lines) != 0 && !NotThere(errno)) {
    *why = Failed("raise DTR and RTS on", path, errno);
    return false;
  }
  return true;
}

// Raises the lines and asks for low latency, so that an FTDI adapter hands
// over bytes every 1 ms instead of every 16; h records the flags found. False
// with why on an error other than the device lacking these.
bool RaiseLinesAndLatency(const std::string& path, Handle* h, std::string* why) {
  if (!RaiseLines(path, h->fd, why)) return false;
  serial_struct serial{};
  if (ioctl(h->fd, TIOCGSERIAL, &serial) != 0) {
    if (NotThere(errno)) return true;
    *why = Failed("read the driver settings of", path, errno);
    return false;
  }
  if (serial.flags & ASYNC_LOW_LATENCY) return true;
  h->found_flags = serial.flags;
  serial.flags |= ASYNC_LOW_LATENCY;
  if (ioctl(h->fd, TIOCSSERIAL, &serial) != 0) {
    if (NotThere(errno)) return true;
    *why = Failed("ask for low latency on", path, errno);
    return false;
  }
  h->low_latency_asked = true;
  return true;
}

// Opens line.path and brings it to the line's settings. On failure every
// change made so far is undone, h is left closed and why says what failed.
SerialOpen OpenHandle(const Line& line, Handle* h, std::string* why) {
  *h = Handle{};
  const SerialOpen taken = TakeDevice(line.path, h, why);
  if (taken != SerialOpen::kOk) return taken;
  if (!ApplyLineSettings(line, h, why) || !RaiseLinesAndLatency(line.path, h, why)) {
    const termios found = h->found;
    ReleaseHandle(h, &found);
    return SerialOpen::kNotFound;
  }
  // Whatever sat in the buffers belongs to nobody.
  tcflush(h->fd, TCIOFLUSH);
  return SerialOpen::kOk;
}

int64_t NowNs() {
  return static_cast<int64_t>(runtime::MonotonicNs());
}

// Closing the device takes it out of the wait sets; a new one goes in at
// the next wait, even under the same number.
void ForgetDeviceInWaits(DeviceState& Port) {
  Port.sets.device = -1;
}

// The device went away: its descriptor is closed, so that nothing polls it
// again and spins, and the loss is counted.
void LoseDevice(DeviceState& Port) {
  ReleaseHandle(&Port.handle, nullptr);
  ForgetDeviceInWaits(Port);
  ++Port.losses;
  Port.lost_at = NowNs();
  Port.gone_since = Port.lost_at;
  recordings::TraceDeviceLost();
}

// While the device is gone: about once a second, the same path is opened
// with the same settings.
void LookForDevice(DeviceState& Port) {
  if (NowNs() - Port.lost_at < kReopenIntervalNs) return;
  Port.lost_at = NowNs();
  Handle h;
  std::string why;
  if (OpenHandle(Port.line, &h, &why) != SerialOpen::kOk) return;
  Port.handle = h;
  Port.absent_ns += NowNs() - Port.gone_since;
  recordings::TraceDeviceBack();
}

// When the k-th byte after the last send is due by the byte times alone.
int64_t ByteDue(DeviceState& Port, int64_t k) {
  const Timing& t = Port.due;
  if (k <= t.echo_bytes) return t.sent_at + k * t.byte_ns;
  return t.sent_at + k * t.byte_ns + kTurnaroundNs + t.latency_ns;
}

// Reads what the device holds, at most a ring's worth, into the handler.
// Returns how many bytes came; the device is dropped when it has gone away
// (a hang-up, EIO, ENXIO).
int ReadWaiting(DeviceState& Port, short revents) {
  uint8_t buf[kReadBytes];
  const ssize_t n = read(Port.handle.fd, buf, sizeof buf);
  if (n > 0) {
    recordings::TraceReceived(buf, static_cast<size_t>(n));
    for (ssize_t i = 0; i < n; ++i) Port.line.rx(buf[i]);
    return static_cast<int>(n);
  }
  // With VMIN 0 an empty read returns 0; after a hang-up it does too, and
  // poll says so.
  const bool gone = (revents & (POLLHUP | POLLERR | POLLNVAL)) != 0 ||
                    (n < 0 && errno != EAGAIN && errno != EINTR);
  if (gone) LoseDevice(Port);
  return 0;
}

// Learns from the exchange's waits how the line keeps to the byte times.
// The first wait woke with every byte in: the next exchange aims a little
// earlier. It woke before the last byte: the moment that byte then came (the
// next wait ends on it) is the new aim, with a margin; a later one moves the
// aim up by at most an eighth of a byte time at once, so that one late
// answer does not slow the exchanges after it.
void Learn(DeviceState& Port, bool first, bool complete, bool caught, int64_t woke_at) {
  Timing& t = Port.due;
  if (first) {
    if (complete) t.offset = std::max(t.offset - kCreepNs, -kMaxOffsetNs);
    t.aimed = !complete;
    return;
  }
  if (!t.aimed || !complete) return;
  t.aimed = false;
  if (!caught) return;
  const int64_t target = woke_at - t.aim + kMarginNs;
  t.offset = target < t.offset ? target : t.offset + std::min(target - t.offset, t.byte_ns / 8);
  t.offset = std::clamp(t.offset, -kMaxOffsetNs, kMaxOffsetNs);
}

// How long the wait may sleep, in nanoseconds (-1: no limit of its own):
// until the bytes expected are due; or, once they are overdue, until the
// next byte comes (the device is then polled for it).
int64_t SleepFor(DeviceState& Port, int64_t now, bool* for_arrival) {
  Timing& t = Port.due;
  *for_arrival = true;
  if (t.expected <= 0 || t.waiting_for_arrival) return -1;
  const int64_t aim = ByteDue(Port, t.got + t.expected);
  if (t.first_wait) t.aim = aim;
  const int64_t until = aim + t.offset;
  if (until <= now) return -1;
  *for_arrival = false;
  return until - now;
}

void CloseDevice(DeviceState& Port) {
  if (!Port.opened) return;
  // A device still gone at the end was gone until now.
  if (Port.handle.fd < 0) Port.absent_ns += NowNs() - Port.gone_since;
  ReleaseHandle(&Port.handle, &Port.found_settings);
  ForgetDeviceInWaits(Port);
  Port.opened = false;
}

int ProbeDevice(const std::string& path) {
  const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno;
  const bool terminal = isatty(fd) == 1;
  close(fd);
  return terminal ? 0 : ENOTTY;
}

void CloseSets(DeviceState& Port);

SerialOpen OpenDevice(DeviceState& Port, const std::string& path, uint32_t baud, RxHandler rx,
                      std::string* why) {
  std::string reason;
  Line line{path, baud, SpeedOf(baud, &reason), std::move(rx)};
  if (line.speed == B0) {
    if (why) *why = reason;
    return SerialOpen::kNotFound;
  }
  // Opened aside first: a second open that fails leaves the open one alone.
  Handle h;
  const SerialOpen result = OpenHandle(line, &h, &reason);
  if (result != SerialOpen::kOk) {
    if (why) *why = reason;
    return result;
  }
  CloseDevice(Port);
  Port.line = line;
  Port.handle = h;
  Port.found_settings = h.found;
  Port.losses = 0;
  Port.absent_ns = 0;
  Port.due = Timing{};
  Port.due.byte_ns = kBitsPerByte * 1'000'000'000 / static_cast<int64_t>(baud);
  recordings::TraceLineOpened(path, baud);
  prctl(PR_SET_TIMERSLACK, kTimerSlackNs, 0, 0, 0);
  Port.opened = true;
  Module.last_opened = &Port;
  // The waits choose their way afresh for this open (UsePpollForLineWaits).
  CloseSets(Port);
  // Read once low latency was asked for: some drivers keep their timer all
  // the same, and then the user is told how to set it.
  Port.opened_timer = ReadLatencyTimer(path);
  Port.due.latency_ns = std::max(Port.opened_timer.ms, 0) * int64_t{1'000'000};
  return SerialOpen::kOk;
}

size_t SendToDevice(DeviceState& Port, const uint8_t* bytes, size_t n) {
  // A device that went away is a silent line: the bytes are lost, as on an
  // unplugged cable, and the sender goes on.
  if (Port.handle.fd < 0 || n == 0) return n;
  const int64_t at = NowNs();
  const ssize_t written = write(Port.handle.fd, bytes, n);
  if (written > 0) {
    // The rest of a frame the device took in part follows its first bytes;
    // anything else begins a new exchange on the line.
    Timing& t = Port.due;
    if (t.echo_bytes > t.got && ByteDue(Port, t.echo_bytes) > at) {
      t.echo_bytes += written;
    } else {
      t.sent_at = at;
      t.echo_bytes = written;
      t.got = 0;
    }
    t.first_wait = true;
    t.aimed = false;
    t.waiting_for_arrival = false;
    return static_cast<size_t>(written);
  }
  if (written == 0 || errno == EAGAIN || errno == EINTR) return 0;
  return n;
}

// The sooner of two sleeps in nanoseconds, where -1 is none.
int64_t Sooner(int64_t a, int64_t b) {
  if (a < 0) return b;
  return b < 0 ? a : std::min(a, b);
}

int64_t MsToNs(int ms) {
  return ms < 0 ? -1 : int64_t{ms} * 1'000'000;
}

// How long the wait may sleep at most, in nanoseconds (-1: no limit): the
// caller's timeout, and while the device is gone the next look for it.
int64_t SleepLimit(DeviceState& Port, int timeout_ms, int64_t now) {
  int64_t limit = MsToNs(timeout_ms);
  if (Port.handle.fd < 0)
    limit = Sooner(limit, std::max<int64_t>(Port.lost_at + kReopenIntervalNs - now, 0));
  return limit;
}

// What one wait saw of each descriptor, as poll reports it.
struct Seen {
  int ready = 0;  // -1: cut short by a signal
  short wake = 0;
  short device = 0;
  short parties = 0;
};

bool AddToSet(int set, int fd, uint32_t events) {
  epoll_event e{};
  e.events = events;
  e.data.fd = fd;
  if (epoll_ctl(set, EPOLL_CTL_ADD, fd, &e) == 0) return true;
  return errno == EEXIST && epoll_ctl(set, EPOLL_CTL_MOD, fd, &e) == 0;
}

bool AddToSets(DeviceState& Port, int fd, uint32_t timed_events, uint32_t arrival_events) {
  return AddToSet(Port.sets.timed, fd, timed_events) &&
         AddToSet(Port.sets.arrival, fd, arrival_events);
}

void CloseSets(DeviceState& Port) {
  for (int* set : {&Port.sets.timed, &Port.sets.arrival}) {
    if (*set >= 0) close(*set);
  }
  Port.sets = WaitSets{};
}

// The waits use ppoll from now on.
void GiveUpSets(DeviceState& Port) {
  CloseSets(Port);
  Port.sets.tried = true;
  Port.sets.use_ppoll = true;
}

void CreateSets(DeviceState& Port) {
  Port.sets.tried = true;
  Port.sets.timed = epoll_create1(EPOLL_CLOEXEC);
  Port.sets.arrival = epoll_create1(EPOLL_CLOEXEC);
  epoll_event e{};
  const timespec now{0, 0};
  const bool ok = Port.sets.timed >= 0 && Port.sets.arrival >= 0 &&
                  AddToSets(Port, runtime::WakeFd(), EPOLLIN, EPOLLIN) &&
                  runtime::WaitPartiesFd() >= 0 &&
                  AddToSets(Port, runtime::WaitPartiesFd(), EPOLLIN, EPOLLIN) &&
                  (epoll_pwait2(Port.sets.timed, &e, 1, &now, nullptr) >= 0 || errno != ENOSYS);
  if (!ok) GiveUpSets(Port);
}

// Brings the sets up to this wait's descriptors; false when the wait is to
// use ppoll.
bool SetsReady(DeviceState& Port) {
  if (!Port.sets.tried) {
    if (Module.use_ppoll) {
      GiveUpSets(Port);
    } else {
      CreateSets(Port);
    }
  }
  if (Port.sets.use_ppoll) return false;
  if (Port.handle.fd >= 0 && Port.sets.device != Port.handle.fd) {
    if (!AddToSets(Port, Port.handle.fd, 0, EPOLLIN)) {
      GiveUpSets(Port);
      return false;
    }
    Port.sets.device = Port.handle.fd;
  }
  return true;
}

Seen WaitOnSets(DeviceState& Port, bool for_arrival, const timespec* timeout) {
  epoll_event events[3];
  Seen seen;
  seen.ready =
      epoll_pwait2(for_arrival ? Port.sets.arrival : Port.sets.timed, events, 3, timeout, nullptr);
  for (int i = 0; i < seen.ready; ++i) {
    const int fd = events[i].data.fd;
    const auto revents = static_cast<short>(events[i].events & (EPOLLIN | EPOLLERR | EPOLLHUP));
    if (fd == runtime::WakeFd()) seen.wake = revents;
    if (fd == Port.handle.fd) seen.device = revents;
    if (fd == runtime::WaitPartiesFd()) seen.parties = revents;
  }
  return seen;
}

Seen WaitOnPoll(DeviceState& Port, bool for_arrival, const timespec* timeout) {
  pollfd p[3] = {{runtime::WakeFd(), POLLIN, 0},
                 {Port.handle.fd, static_cast<short>(for_arrival ? POLLIN : 0), 0},
                 {runtime::WaitPartiesFd(), POLLIN, 0}};
  Seen seen;
  seen.ready = ppoll(p, 3, timeout, nullptr);
  seen.wake = p[0].revents;
  seen.device = p[1].revents;
  seen.parties = p[2].revents;
  return seen;
}

// One wait until `until` (monotonic ns, -1: none) on the device, the wake
// descriptor and the one wait's parties, whose handlers run inside it: a
// party alone (a key, the terminal taking more output) does not end it.
Seen WaitUntil(DeviceState& Port, bool for_arrival, int64_t until) {
  for (;;) {
    const int64_t now = NowNs();
    const int64_t due = runtime::WaitPartiesDueNs();
    const int64_t end = Sooner(until, due);
    const int64_t sleep_ns = end < 0 ? -1 : std::max<int64_t>(end - now, 0);
    const timespec ts{static_cast<time_t>(sleep_ns / 1'000'000'000),
                      static_cast<long>(sleep_ns % 1'000'000'000)};
    const timespec* timeout = sleep_ns < 0 ? nullptr : &ts;
    const Seen seen = SetsReady(Port) ? WaitOnSets(Port, for_arrival, timeout)
                                      : WaitOnPoll(Port, for_arrival, timeout);
    const bool party_due = due >= 0 && NowNs() >= due;
    if ((seen.parties & POLLIN) != 0 || party_due)
      runtime::RunWaitParties((seen.parties & POLLIN) != 0);
    const bool for_parties_alone = seen.ready > 0 && seen.wake == 0 && seen.device == 0;
    const bool time_left = until < 0 || NowNs() < until;
    if (!(for_parties_alone || (seen.ready == 0 && party_due)) || !time_left) return seen;
  }
}

// One wait on the device, the wake descriptor and the one wait's parties,
// then one read of what the device holds.
void WaitOnDevice(DeviceState& Port, int timeout_ms) {
  if (Port.handle.fd < 0) LookForDevice(Port);
  const int64_t now = NowNs();
  bool for_arrival = true;
  const int64_t sleep_ns = Sooner(Port.handle.fd >= 0 ? SleepFor(Port, now, &for_arrival) : -1,
                                  SleepLimit(Port, timeout_ms, now));
  // The device's hang-up is always reported; its bytes end the wait only
  // once they are overdue.
  const Seen seen = WaitUntil(Port, for_arrival, sleep_ns < 0 ? -1 : now + sleep_ns);
  const int64_t woke_at = NowNs();
  // Taken after the wait, so none is lost: whoever wakes has already set
  // the signal flag that the caller looks at next. Left pending, it would
  // end every later wait at once and the reader would spin.
  if (seen.wake & POLLIN) runtime::DrainWake();
  if (Port.handle.fd < 0) return;
  const int got = ReadWaiting(Port, seen.device);
  Timing& t = Port.due;
  const bool first = t.first_wait;
  const bool complete = got >= t.expected;
  t.first_wait = false;
  t.got += got;
  t.expected = std::max<int64_t>(t.expected - got, 0);
  Learn(Port, first, complete, for_arrival && (seen.device & POLLIN) != 0, woke_at);
  // A wait that brought nothing ends on the next byte, so that nothing spins;
  // so does one after a full read, since the line brings more than byte
  // times allow (a flood is taken as it comes, and the ring drops the rest).
  t.waiting_for_arrival = got == 0 || got == static_cast<int>(kReadBytes);
}

void WaitUntilWritable(DeviceState& Port, int timeout_ms) {
  if (Port.handle.fd < 0) return;
  runtime::WaitOn(Port.handle.fd, POLLOUT, timeout_ms < 0 ? -1 : NowNs() + MsToNs(timeout_ms),
                  nullptr);
}

void ExpectBytes(DeviceState& Port, int bytes) {
  Port.due.expected = std::max(bytes, 0);
}

// The line gets this long to settle after the open, as the tester gives it
// one read window; what comes meanwhile belongs to nobody.
constexpr int kProbeSettleMs = 150;

using ProbeClock = std::chrono::steady_clock;

int MsLeft(ProbeClock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - ProbeClock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// Reads what comes on fd until `enough` bytes are in (0: no end but time) or
// the deadline passes; appends it to *to.
void CollectUntil(int fd, ProbeClock::time_point deadline, size_t enough, std::string* to) {
  const size_t start = to->size();
  for (;;) {
    if (enough > 0 && to->size() - start >= enough) return;
    const int left = MsLeft(deadline);
    if (left == 0) return;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, left) <= 0) continue;
    char buf[256];
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0) {
      to->append(buf, static_cast<size_t>(n));
    } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
      return;  // hung up
    }
  }
}

// Writes all of bytes by the deadline; false when the device did not take them.
bool WriteBy(int fd, const std::string& bytes, ProbeClock::time_point deadline) {
  return runtime::WriteUntilDone(fd, bytes, [deadline](size_t) { return MsLeft(deadline); }) ==
         bytes.size();
}

}  // namespace

ProbeResult ProbeLine(const std::string& path, uint32_t baud, const std::string& frame,
                      size_t enough, int wait_ms) {
  ProbeResult result;
  const Line line{path, baud, SpeedOf(baud, &result.why), nullptr};
  if (line.speed == B0) return result;
  // A signal that would end the program waits until the device is given
  // back: the exchange takes well under a second.
  sigset_t ending, old;
  sigemptyset(&ending);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&ending, sig);
  sigprocmask(SIG_BLOCK, &ending, &old);
  Handle h;
  result.open = TakeDevice(path, &h, &result.why);
  if (result.open == SerialOpen::kOk) {
    if (ApplyLineSettings(line, &h, &result.why) && RaiseLines(path, h.fd, &result.why)) {
      tcflush(h.fd, TCIOFLUSH);
      std::string settling;
      CollectUntil(h.fd, ProbeClock::now() + std::chrono::milliseconds(kProbeSettleMs), 0,
                   &settling);
      const ProbeClock::time_point deadline =
          ProbeClock::now() + std::chrono::milliseconds(wait_ms);
      if (WriteBy(h.fd, frame, deadline)) CollectUntil(h.fd, deadline, enough, &result.received);
    } else {
      result.open = SerialOpen::kNotFound;
    }
    const termios found = h.found;
    ReleaseHandle(&h, &found);
  }
  sigprocmask(SIG_SETMASK, &old, nullptr);
  return result;
}

SerialPort::SerialPort()
    : state_(std::make_unique<DeviceState>()),
      device_{
          [s = state_.get()](const std::string& path, uint32_t baud, RxHandler rx,
                             std::string* why) {
            return OpenDevice(*s, path, baud, std::move(rx), why);
          },
          [s = state_.get()](const uint8_t* bytes, size_t n) { return SendToDevice(*s, bytes, n); },
          [s = state_.get()](int timeout_ms) { WaitOnDevice(*s, timeout_ms); },
          [s = state_.get()](int timeout_ms) { WaitUntilWritable(*s, timeout_ms); },
          [s = state_.get()](int bytes) { ExpectBytes(*s, bytes); },
          [s = state_.get()] { CloseDevice(*s); },
          ProbeDevice} {}

SerialPort::~SerialPort() {
  if (Module.last_opened == state_.get()) Module.last_opened = nullptr;
}

SerialPort::SerialPort(SerialPort&&) noexcept = default;

SerialPort& SerialPort::operator=(SerialPort&& other) noexcept {
  // The state given up is no longer the one the questions are about.
  if (Module.last_opened == state_.get()) Module.last_opened = nullptr;
  state_ = std::move(other.state_);
  device_ = std::move(other.device_);
  return *this;
}

LatencyTimer AdapterLatencyTimer() {
  return Module.last_opened ? Module.last_opened->opened_timer : LatencyTimer{};
}

bool DeviceGone() {
  const DeviceState* d = Module.last_opened;
  return d != nullptr && d->opened && d->handle.fd < 0;
}

int64_t DeviceAbsentMs() {
  const DeviceState* d = Module.last_opened;
  if (d == nullptr) return 0;
  const int64_t gone_now = DeviceGone() ? NowNs() - d->gone_since : 0;
  return (d->absent_ns + gone_now) / 1'000'000;
}

int DeviceLosses() {
  return Module.last_opened ? Module.last_opened->losses : 0;
}

const SerialDevice& DeviceFor(const SerialPort& port) {
  return Module.seam ? *Module.seam : port.Device();
}

const SerialDevice& Serial() {
  static const SerialPort* const kDefault = new SerialPort;
  return DeviceFor(*kDefault);
}

void SetSerialDevice(const SerialDevice* device) {
  Module.seam = device;
}

void UsePpollForLineWaits(bool ppoll) {
  Module.use_ppoll = ppoll;
}

}  // namespace serial
