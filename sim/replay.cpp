#include "sim/replay.h"

#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>
#include <streambuf>

#include "sim/ecu_protocol.h"

namespace sim {

namespace {

constexpr std::string_view kHeader = "# tolv trace 1,";

struct Event {
  double seconds;
  bool sent;  // tx, else rx
  std::vector<uint8_t> bytes;
};

// Why a file is no trace by its kind; empty for a regular file.
std::string NotATraceFile(const struct stat& st) {
  if (S_ISDIR(st.st_mode)) return "is a directory, not a trace";
  if (S_ISFIFO(st.st_mode)) return "is a FIFO, not a trace file";
  if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return "is a device, not a trace file";
  if (!S_ISREG(st.st_mode)) return "is not a regular file";
  return "";
}

// One event line, or nothing when it is not one.
std::optional<Event> ParseEvent(std::string_view line) {
  Event e{};
  size_t i = 0;
  uint64_t micros = 0;
  while (i < line.size() && line[i] >= '0' && line[i] <= '9' && i < 12) {
    micros = micros * 10 + static_cast<uint64_t>(line[i] - '0');
    ++i;
  }
  if (i == 0 || i >= line.size() || line[i] != '.') return std::nullopt;
  const size_t fraction = ++i;
  while (i < line.size() && line[i] >= '0' && line[i] <= '9') {
    micros = micros * 10 + static_cast<uint64_t>(line[i] - '0');
    ++i;
  }
  if (i - fraction != 6) return std::nullopt;
  e.seconds = static_cast<double>(micros) / 1e6;
  const std::string_view rest = line.substr(i);
  if (rest.starts_with(" tx ")) {
    e.sent = true;
  } else if (!rest.starts_with(" rx ")) {
    return std::nullopt;
  }
  const std::string_view hex = rest.substr(3);
  if (hex.size() % 3 != 0) return std::nullopt;
  const auto digit = [](char c) {
    return c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
  };
  for (size_t at = 0; at < hex.size(); at += 3) {
    const int high = digit(hex[at + 1]);
    const int low = digit(hex[at + 2]);
    if (hex[at] != ' ' || high < 0 || low < 0) return std::nullopt;
    e.bytes.push_back(static_cast<uint8_t>(high << 4 | low));
  }
  return e;
}

// Follows the trace's frames and what came back: the frame's echo, whole and
// in order (bytes before it belong to nobody), then its answer up to the next
// frame.
struct Collector {
  ReplayTrace* out = nullptr;
  bool open = false;  // a frame was sent and its answer is being collected
  std::vector<uint8_t> frame;
  std::vector<uint8_t> recent;  // the last bytes taken, as many as the frame has
  bool echoed = false;
  RecordedAnswer answer;
  double answer_at = 0.0;
  std::optional<double> last_answer_at;
};

// Files the answer collected so far after the frame's earlier ones.
void FinishAnswer(Collector* c) {
  if (!c->open) return;
  c->open = false;
  if (!c->answer.bytes.empty()) {
    c->answer.delay = c->last_answer_at ? std::max(0.0, c->answer_at - *c->last_answer_at) : 0.0;
    c->last_answer_at = c->answer_at;
  }
  c->out->answers[c->frame].push_back(std::move(c->answer));
}

void TakeSent(Collector* c, const Event& e) {
  FinishAnswer(c);
  c->frame = e.bytes;
  c->recent.clear();
  c->echoed = false;
  c->answer = RecordedAnswer{};
  c->open = true;
}

// Bytes before the echo is back whole are looked at for it (the echo is back
// once the last bytes taken are the frame); those after it are the answer.
void TakeReceived(Collector* c, const Event& e) {
  if (!c->open) return;
  for (uint8_t b : e.bytes) {
    if (!c->echoed) {
      c->recent.push_back(b);
      if (c->recent.size() > c->frame.size()) c->recent.erase(c->recent.begin());
      c->echoed = c->recent == c->frame;
      continue;
    }
    if (c->answer.bytes.empty()) c->answer_at = e.seconds;
    c->answer.bytes.push_back(b);
  }
}

struct Replay {
  ReplayTrace trace;
  bool once = false;
  std::map<std::vector<uint8_t>, size_t> used;
  std::optional<double> last_answer_at;
};

Replay g_replay;

bool ReplayAnswer(std::span<const uint8_t> frame, double seconds, std::vector<uint8_t>* reply,
                  double* not_before) {
  const std::vector<uint8_t> key(frame.begin(), frame.end());
  const auto found = g_replay.trace.answers.find(key);
  if (found == g_replay.trace.answers.end()) return false;
  const std::vector<RecordedAnswer>& answers = found->second;
  size_t& used = g_replay.used[key];
  if (used >= answers.size() && g_replay.once) return false;
  const RecordedAnswer& a = answers[std::min(used, answers.size() - 1)];
  if (used < answers.size()) ++used;
  if (a.bytes.empty()) return false;
  const double at = g_replay.last_answer_at ? *g_replay.last_answer_at + a.delay : 0.0;
  *reply = a.bytes;
  *not_before = at;
  g_replay.last_answer_at = std::max(at, seconds);
  return true;
}

// A gzip-compressed trace (a session's line.trace.gz) read as its text, no
// more of it than a trace may hold.
class GzipText : public std::streambuf {
 public:
  explicit GzipText(gzFile file) : file_(file) {}
  ~GzipText() override { gzclose(file_); }
  GzipText(const GzipText&) = delete;
  GzipText& operator=(const GzipText&) = delete;
  // Whether the compressed data ended whole: not cut short, not damaged.
  bool Whole() const { return whole_; }
  // Whether it held more than a trace may.
  bool TooLong() const { return too_long_; }

 protected:
  int_type underflow() override {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    if (total_ >= static_cast<uint64_t>(kMaxTraceBytes)) {
      too_long_ = true;
      return traits_type::eof();
    }
    const int n = gzread(file_, buffer_, sizeof buffer_);
    if (n <= 0) {
      int err = Z_OK;
      gzerror(file_, &err);
      whole_ = n == 0 && err == Z_OK;
      return traits_type::eof();
    }
    total_ += static_cast<uint64_t>(n);
    setg(buffer_, buffer_, buffer_ + n);
    return traits_type::to_int_type(*gptr());
  }

 private:
  gzFile file_;
  char buffer_[64 * 1024];
  uint64_t total_ = 0;
  bool whole_ = true;
  bool too_long_ = false;
};

bool Gzipped(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  char magic[2] = {};
  return in.read(magic, 2) && static_cast<unsigned char>(magic[0]) == 0x1F &&
         static_cast<unsigned char>(magic[1]) == 0x8B;
}

}  // namespace

bool ParseTrace(std::istream& in, const std::string& name, ReplayTrace* out, std::string* why) {
  *out = ReplayTrace{};
  Collector collector;
  collector.out = out;
  // One line at a time, never more than the longest a trace can hold.
  std::vector<char> buffer(kMaxTraceLine + 2);
  int number = 0;
  const auto refuse = [&](const std::string& what) {
    *why = name + ":" + std::to_string(number) + ": " + what;
    return false;
  };
  for (;;) {
    in.getline(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    const auto got = static_cast<size_t>(in.gcount());
    if (got == 0 && in.eof()) break;
    ++number;
    if (in.fail() && !in.eof()) {
      return refuse("the line is longer than " + std::to_string(kMaxTraceLine) +
                    " bytes, longer than any trace line");
    }
    if (in.eof()) return refuse("the line has no end (the trace was cut short)");
    const std::string_view line(buffer.data(), got - 1);
    if (number == 1) {
      if (!line.starts_with(kHeader)) return refuse("not a tolv trace (no \"# tolv trace 1,\")");
      continue;
    }
    if (line.starts_with("#")) continue;
    const std::optional<Event> e = ParseEvent(line);
    if (!e) return refuse("not an event line (SECONDS tx|rx HH HH ...)");
    if (e->sent) {
      TakeSent(&collector, *e);
    } else {
      TakeReceived(&collector, *e);
    }
  }
  if (number == 0) {
    number = 1;
    return refuse("empty, not a tolv trace");
  }
  FinishAnswer(&collector);
  return true;
}

bool LoadTrace(const std::string& path, ReplayTrace* out, std::string* why) {
  // Refused by what it is before it is opened: a FIFO or a device could
  // block the open or never end.
  struct stat st {};
  const auto refuse = [&](const std::string& what) {
    *why = path + ": " + what;
    return false;
  };
  if (stat(path.c_str(), &st) != 0) return refuse(std::strerror(errno));
  if (!NotATraceFile(st).empty()) return refuse(NotATraceFile(st));
  if (st.st_size > kMaxTraceBytes) {
    return refuse("is " + std::to_string(st.st_size) + " bytes, more than the " +
                  std::to_string(kMaxTraceBytes >> 30) + " GiB a trace may have");
  }
  if (Gzipped(path)) {
    gzFile file = gzopen(path.c_str(), "rb");
    if (file == nullptr) return refuse(errno != 0 ? std::strerror(errno) : "cannot be read");
    GzipText text(file);
    std::istream in(&text);
    const bool parsed = ParseTrace(in, path, out, why);
    if (text.TooLong()) {
      return refuse("holds more than the " + std::to_string(kMaxTraceBytes >> 30) +
                    " GiB a trace may have");
    }
    if (!parsed) return false;
    if (!text.Whole()) return refuse("the compressed trace is cut short or damaged");
    return true;
  }
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) return refuse(errno != 0 ? std::strerror(errno) : "cannot be read");
  return ParseTrace(in, path, out, why);
}

void StartReplay(ReplayTrace trace, bool once) {
  g_replay = Replay{};
  g_replay.trace = std::move(trace);
  g_replay.once = once;
  SetAnswerSource(ReplayAnswer);
}

}  // namespace sim
