#include "sim/pty_line.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <iterator>
#include <vector>

#include "sim/ecu_protocol.h"
#include "sim/inject.h"
#include "sim/stats.h"

namespace sim {

namespace {

struct QueuedByte {
  uint8_t byte;
  double not_before;
  bool late = false;  // of a late answer: bytes due before it go ahead of it
};

struct Line {
  LineSettings settings;
  int master = -1;
  int slave = -1;  // held so the master never sees a hang-up
  std::string path;
  std::deque<QueuedByte> out;
  double wire_free_at = 0.0;           // pacing: when the last byte sent has left the wire
  double byte_seconds = 10.0 / 38400;  // one byte at the tester's baud
  bool blocked = false;
  // The converter: bytes off the wire wait in `held` until its timer runs
  // out or a packet is full; then they join `ready`, the bytes for the
  // tester's side, which are written as it takes them.
  std::vector<uint8_t> held;
  double held_since = 0.0;  // when the first held byte came off the wire
  double timer_from = 0.0;  // when the converter last sent a packet; its timer restarts then
  std::deque<uint8_t> ready;
  EchoFaults echo;  // drawn for the request being echoed
  bool stalled = false;
  bool flooding = false;
};

Line g_line;

// A tester that stops reading must not make the queue grow without end.
constexpr size_t kMaxQueued = size_t{64} * 1024;

double BaudOf(speed_t speed) {
  struct Rate {
    speed_t code;
    double baud;
  };
  static const Rate kRates[] = {{B1200, 1200},   {B2400, 2400},    {B4800, 4800},
                                {B9600, 9600},   {B19200, 19200},  {B38400, 38400},
                                {B57600, 57600}, {B115200, 115200}};
  for (const Rate& r : kRates) {
    if (r.code == speed) return r.baud;
  }
  return 38400;
}

// The tester's settings as the master sees them; false when it cannot tell.
bool ReadTesterSettings(termios* t) {
  return g_line.master >= 0 && tcgetattr(g_line.master, t) == 0;
}

// Queues an echo byte behind the others, but ahead of a late answer's bytes
// that are due after it: the wire echoes what the tester sends at once.
void Queue(uint8_t byte, double not_before) {
  if (g_line.out.size() >= kMaxQueued) return;
  auto at = g_line.out.end();
  while (at != g_line.out.begin() && std::prev(at)->late &&
         std::prev(at)->not_before > not_before) {
    --at;
  }
  g_line.out.insert(at, {byte, not_before, false});
}

// Queues an answer byte. The ECU answers one request after the other: behind
// a late answer, the next answers wait for it (and echoes pass them too).
void QueueAnswer(uint8_t byte, double not_before, bool late) {
  if (g_line.out.size() >= kMaxQueued) return;
  if (!g_line.out.empty() && g_line.out.back().late) {
    late = true;
    not_before = std::max(not_before, g_line.out.back().not_before);
  }
  g_line.out.push_back({byte, not_before, late});
}

// The bytes queued that go out before a byte queued now.
size_t QueuedAhead(double now) {
  return static_cast<size_t>(
      std::count_if(g_line.out.begin(), g_line.out.end(),
                    [now](const QueuedByte& q) { return !q.late || q.not_before <= now; }));
}

// Echo, then the answer after the turnaround (and not before not_before),
// with the faults drawn for it.
void QueueExchange(uint8_t last_byte, std::vector<uint8_t> reply, double now, double not_before) {
  if (g_line.settings.silent) {
    Queue(last_byte, now);
    return;
  }
  // On the wire the ECU hears the request's last byte as its echo leaves;
  // with pacing that is after every byte queued before it.
  double heard_at = now;
  if (g_line.settings.pacing) {
    heard_at = std::max(now, g_line.wire_free_at) +
               static_cast<double>(QueuedAhead(now) + 1) * g_line.byte_seconds;
  }
  InjectedReply injected = InjectFaults(std::move(reply), now, LastRequestKind());
  if (!injected.lose_echo) Queue(last_byte, now);
  const bool late = injected.late_seconds > 0.0;
  const double answer_at = std::max(
      heard_at + (late ? injected.late_seconds : g_line.settings.turnaround_seconds), not_before);
  for (uint8_t b : injected.bytes) QueueAnswer(b, answer_at, late);
}

// Echoes every byte, with the faults drawn for its request, and queues the
// answers. A byte's place in its request is known once the protocol has
// taken it: the one that began a request leaves one byte collected, the one
// that completed it none.
void TakeBytes(const uint8_t* bytes, size_t n, double now) {
  std::vector<uint8_t> reply;
  for (size_t i = 0; i < n; ++i) {
    double not_before = 0.0;
    const bool answered = FeedByte(bytes[i], now, &reply, &not_before);
    const size_t collected = PendingRequestBytes();
    if (!answered && collected == 1) {
      g_line.echo = DrawEchoFaults();
      if (g_line.echo.stray >= 0) Queue(static_cast<uint8_t>(g_line.echo.stray), now);
    }
    const int position =
        answered ? static_cast<int>(kRequestSize) - 1 : static_cast<int>(collected) - 1;
    const uint8_t echo = position >= 0 ? EchoByte(g_line.echo, position, bytes[i]) : bytes[i];
    if (answered) {
      QueueExchange(echo, std::move(reply), now, not_before);
    } else {
      Queue(echo, now);
    }
  }
}

// What a flooding line sends: the same block of mixed bytes again and again.
const std::vector<uint8_t>& FloodBytes() {
  static const std::vector<uint8_t> bytes = [] {
    std::vector<uint8_t> b(4096);
    uint32_t x = 2463534242u;  // xorshift: any bytes will do, 09s among them
    for (uint8_t& v : b) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      v = static_cast<uint8_t>(x);
    }
    return b;
  }();
  return bytes;
}

// Writes one block of the flood, as much as the tester's side takes.
void SendFlood() {
  const std::vector<uint8_t>& flood = FloodBytes();
  const ssize_t n = write(g_line.master, flood.data(), flood.size());
  if (n > 0) Counters().bytes_out += static_cast<uint64_t>(n);
  g_line.blocked = n < static_cast<ssize_t>(flood.size());
}

double DueTime(const QueuedByte& q) {
  return g_line.settings.pacing ? std::max(q.not_before, g_line.wire_free_at) : q.not_before;
}

bool HasConverter() {
  return g_line.settings.adapter_latency_seconds > 0.0;
}

// When the converter's timer next runs out with bytes held. Idle, it still
// runs out every period (an FTDI then sends a packet of status bytes alone),
// so the held bytes leave at the first expiry after they came.
double BurstDue() {
  const double period = g_line.settings.adapter_latency_seconds;
  const double periods = std::floor((g_line.held_since - g_line.timer_from) / period) + 1.0;
  return g_line.timer_from + period * periods;
}

// The converter sends what it holds as one packet.
void SendBurst(double at) {
  g_line.ready.insert(g_line.ready.end(), g_line.held.begin(), g_line.held.end());
  g_line.held.clear();
  g_line.timer_from = at;
}

// A byte comes off the wire at `at`: to the tester's side at once, or into
// the converter, which sends a full packet at once and, before taking the
// byte, what its timer has let go meanwhile.
void ComeOffTheWire(uint8_t byte, double at) {
  if (!HasConverter()) {
    g_line.ready.push_back(byte);
    return;
  }
  if (!g_line.held.empty() && BurstDue() <= at) SendBurst(BurstDue());
  if (g_line.held.empty()) g_line.held_since = at;
  g_line.held.push_back(byte);
  if (g_line.held.size() >= kConverterPacketBytes) SendBurst(at);
}

// Writes the bytes for the tester's side, as many as it takes.
void WriteReady() {
  if (g_line.ready.empty()) return;
  const std::vector<uint8_t> bytes(g_line.ready.begin(), g_line.ready.end());
  const ssize_t n = write(g_line.master, bytes.data(), bytes.size());
  if (n < 0) {
    g_line.blocked = (errno == EAGAIN || errno == EWOULDBLOCK);
    return;
  }
  const auto written = static_cast<size_t>(n);
  g_line.ready.erase(g_line.ready.begin(),
                     g_line.ready.begin() + static_cast<std::ptrdiff_t>(written));
  Counters().bytes_out += written;
  g_line.blocked = written < bytes.size();
}

void ForgetQueued() {
  g_line.out.clear();
  g_line.held.clear();
  g_line.ready.clear();
}

}  // namespace

bool OpenLine(const LineSettings& settings, std::string* why) {
  CloseLine();
  g_line.settings = settings;
  const int m = posix_openpt(O_RDWR | O_NOCTTY);
  char name[128];
  if (m < 0 || grantpt(m) != 0 || unlockpt(m) != 0 || ptsname_r(m, name, sizeof name) != 0 ||
      fcntl(m, F_SETFD, FD_CLOEXEC) != 0 || fcntl(m, F_SETFL, O_NONBLOCK) != 0) {
    *why = std::string("cannot open a pseudo-terminal: ") + std::strerror(errno);
    if (m >= 0) close(m);
    return false;
  }
  const int s = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (s < 0) {
    *why = std::string(name) + ": " + std::strerror(errno);
    close(m);
    return false;
  }
  g_line.master = m;
  g_line.slave = s;
  g_line.path = name;
  return true;
}

void CloseLine() {
  if (g_line.master >= 0) close(g_line.master);
  if (g_line.slave >= 0) close(g_line.slave);
  const LineSettings settings = g_line.settings;
  g_line = Line{};
  g_line.settings = settings;
}

bool LineIsOpen() {
  return g_line.master >= 0;
}

const std::string& LinePath() {
  return g_line.path;
}

int LineFd() {
  return g_line.master;
}

bool TesterLineReady(const termios& t) {
  const bool speed =
      cfgetospeed(&t) == B38400 && (cfgetispeed(&t) == B38400 || cfgetispeed(&t) == B0);
  const bool frame =
      (t.c_cflag & CSIZE) == CS8 && (t.c_cflag & PARENB) == 0 && (t.c_cflag & CSTOPB) == 0;
  const bool raw_in = (t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN)) == 0 &&
                      (t.c_iflag & (ISTRIP | INLCR | IGNCR | ICRNL | IXON | PARMRK)) == 0;
  const bool raw_out = (t.c_oflag & OPOST) == 0;
  return speed && frame && raw_in && raw_out;
}

void ServiceInput(double now) {
  uint8_t buf[512];
  while (g_line.master >= 0 && !g_line.stalled) {
    const ssize_t n = read(g_line.master, buf, sizeof buf);
    if (n <= 0) return;  // EAGAIN: all taken
    termios t;
    if (!ReadTesterSettings(&t) || !TesterLineReady(t)) {
      ForgetQueued();
      continue;
    }
    g_line.byte_seconds = 10.0 / BaudOf(cfgetospeed(&t));
    TakeBytes(buf, static_cast<size_t>(n), now);
  }
}

void ServiceOutput(double now) {
  g_line.blocked = false;
  if (g_line.out.empty() && g_line.held.empty() && g_line.ready.empty()) {
    if (g_line.flooding && g_line.master >= 0) SendFlood();
    return;
  }
  termios t;
  if (!ReadTesterSettings(&t) || !TesterLineReady(t)) {
    ForgetQueued();  // the tester has let go of the line
    return;
  }
  const double byte_seconds = 10.0 / BaudOf(cfgetospeed(&t));
  while (!g_line.out.empty()) {
    const QueuedByte q = g_line.out.front();
    const double due = DueTime(q);
    if (due > now) break;
    g_line.out.pop_front();
    g_line.wire_free_at = due + byte_seconds;
    ComeOffTheWire(q.byte, due);
  }
  if (!g_line.held.empty() && BurstDue() <= now) SendBurst(BurstDue());
  WriteReady();
  if (g_line.flooding && !g_line.blocked) SendFlood();
}

double NextOutputDue() {
  if (g_line.flooding || !g_line.ready.empty()) return 0.0;
  double due = -1.0;
  if (!g_line.out.empty()) due = DueTime(g_line.out.front());
  if (!g_line.held.empty() && (due < 0.0 || BurstDue() < due)) due = BurstDue();
  return due;
}

bool OutputBlocked() {
  return g_line.blocked;
}

void StallLine() {
  g_line.stalled = true;
  if (g_line.slave >= 0) tcflow(g_line.slave, TCOOFF);
}

void FloodLine() {
  g_line.flooding = true;
}

bool LineTakesInput() {
  return !g_line.stalled;
}

}  // namespace sim
