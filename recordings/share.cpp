// The stream's socket and its readers: lines queued once, written to each
// reader whole and without waiting, dropped for a reader that cannot take
// them.
#include "recordings/share.h"

#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/sockios.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "recordings/recording.h"
#include "recordings/trace.h"
#include "runtime/clock.h"
#include "runtime/wake.h"

namespace recordings {

namespace {

// Connections waiting to be accepted, at most.
constexpr int kBacklog = 32;
// After the system refused to accept one (no descriptor left), the socket
// is left out of the waits this long, so that the wait does not spin on it.
constexpr int64_t kAcceptPauseNs = 1'000'000'000;
// At the end, the longest wait for the lines readers have taken in part.
constexpr int64_t kFinishNs = 250'000'000;

struct Reader {
  int fd = -1;
  ShareReaderCounts counts;
  std::string rest;      // the unsent end of a line begun: goes out before anything else
  size_t from = 0;       // the queued lines before this offset were queued before it joined
  int64_t taken_at = 0;  // monotonic: it last took something (or joined)
  int queued = 0;        // what its side had not taken yet after the last write (SIOCOUTQ)
};

// The socket and its readers. Written by the foreground alone: OpenShare,
// the waits' handlers (a reader joins, a reader hangs up), ShareLine,
// ShareFlush and CloseShare.
struct ShareState {
  int fd = -1;
  std::string variable;
  std::string path;
  dev_t dev = 0;  // the socket made, to know it again at the end
  ino_t ino = 0;
  ShareLimits limits;
  std::string (*greeting)() = nullptr;
  std::string refusal;
  std::vector<Reader> readers;
  int joined = 0;      // readers so far
  std::string queued;  // whole lines, each with its line end
  int64_t paused_until = 0;
};
ShareState Share;

std::string Refused(const std::string& variable, const std::string& value,
                    const std::string& what) {
  return variable + "=" + value + ": " + what;
}

// Why what stands at path is no place for the socket; empty for a socket.
std::string WrongKind(const struct stat& st) {
  if (S_ISLNK(st.st_mode)) return "is a symbolic link; the stream never follows one";
  if (S_ISDIR(st.st_mode)) return "is a directory, not a socket";
  if (S_ISREG(st.st_mode)) return "is a file, not a socket";
  if (!S_ISSOCK(st.st_mode)) return "is not a socket";
  return "";
}

sockaddr_un AddressOf(const std::string& path) {
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::memcpy(a.sun_path, path.data(), path.size());
  return a;
}

// Whether a program accepts connections on the socket at path: a connection
// refused means the one who made it has ended. EAGAIN is a full backlog: a
// listener all the same. Sets *err to what else the connect said.
bool Listened(const std::string& path, int* err) {
  *err = 0;
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    *err = errno;
    return false;
  }
  const sockaddr_un a = AddressOf(path);
  const bool connected = connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
  const int e = errno;
  close(fd);
  if (connected || e == EAGAIN || e == EINPROGRESS) return true;
  if (e != ECONNREFUSED) *err = e;
  return false;
}

// The path free for a new socket: nothing there, or a socket nobody listens
// on, removed. Empty on success, else why not.
std::string FreePath(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) {
    return errno == ENOENT ? "" : std::string("cannot create: ") + std::strerror(errno);
  }
  if (std::string wrong = WrongKind(st); !wrong.empty()) return wrong;
  int err = 0;
  if (Listened(path, &err)) return "another program listens on it (a tester still running?)";
  if (err != 0) return std::string("cannot use it: ") + std::strerror(err);
  // The socket of a tester that ended, if it is still the one looked at.
  struct stat again {};
  if (lstat(path.c_str(), &again) != 0 || again.st_dev != st.st_dev || again.st_ino != st.st_ino ||
      !S_ISSOCK(again.st_mode)) {
    return "changed while it was looked at";
  }
  if (unlink(path.c_str()) != 0) {
    return std::string("cannot replace the socket left there: ") + std::strerror(errno);
  }
  return "";
}

// Gives the socket just made to the group, for its members too. Empty on
// success.
std::string GiveToGroup(const std::string& path, gid_t gid) {
  if (fchownat(AT_FDCWD, path.c_str(), static_cast<uid_t>(-1), gid, AT_SYMLINK_NOFOLLOW) != 0) {
    return std::string("cannot give the socket to it: ") + std::strerror(errno);
  }
  if (fchmodat(AT_FDCWD, path.c_str(), 0660, AT_SYMLINK_NOFOLLOW) != 0) {
    return std::string("cannot open the socket to it: ") + std::strerror(errno);
  }
  return "";
}

// The group's id by its name; false when there is none.
bool GroupId(const std::string& name, gid_t* gid) {
  group g{};
  group* found = nullptr;
  std::vector<char> buffer(16384);
  if (getgrnam_r(name.c_str(), &g, buffer.data(), buffer.size(), &found) != 0 || !found) {
    return false;
  }
  *gid = found->gr_gid;
  return true;
}

void Comment(const std::string& text) {
  TraceComment("# share " + text);
}

// What its side of the socket holds that the reader has not taken; -1 when
// the system does not say.
int OutQueue(int fd) {
  int n = 0;
  return ioctl(fd, SIOCOUTQ, &n) == 0 ? n : -1;
}

uint64_t CountLines(std::string_view text) {
  return static_cast<uint64_t>(std::count(text.begin(), text.end(), '\n'));
}

void Drop(Reader* r, std::string_view lines) {
  r->counts.lines_dropped += CountLines(lines);
  r->counts.bytes_dropped += lines.size();
}

// Sends what the reader takes of text now: the bytes taken, or -1 when the
// reader has gone.
ssize_t SendSome(int fd, std::string_view text) {
  for (;;) {
    const ssize_t n = send(fd, text.data(), text.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n >= 0) return n;
    if (errno == EINTR) continue;
    return errno == EAGAIN ? 0 : -1;
  }
}

// Writes the rest of the line begun, then whole lines of `lines`; what the
// reader does not take is dropped for it, but for the end of a line it took
// in part, which is kept as its rest. False when the reader has gone.
bool WriteLines(Reader* r, std::string_view lines) {
  if (!r->rest.empty()) {
    const ssize_t n = SendSome(r->fd, r->rest);
    if (n < 0) return false;
    r->rest.erase(0, static_cast<size_t>(n));
    if (!r->rest.empty()) {
      Drop(r, lines);
      return true;
    }
    ++r->counts.lines_sent;
  }
  if (lines.empty()) return true;
  const ssize_t sent = SendSome(r->fd, lines);
  if (sent < 0) return false;
  const auto n = static_cast<size_t>(sent);
  r->counts.lines_sent += CountLines(lines.substr(0, n));
  size_t next = n;
  if (n > 0 && lines[n - 1] != '\n') {
    next = lines.find('\n', n) + 1;
    r->rest = lines.substr(n, next - n);
  }
  Drop(r, lines.substr(next));
  return true;
}

// The reader's end in the trace: when, why (if not its own doing), and its
// counts. Returns the reader after it.
std::vector<Reader>::iterator CloseReader(std::vector<Reader>::iterator r, const char* how,
                                          const std::string& why = "") {
  const ShareReaderCounts& c = r->counts;
  Comment("reader " + std::to_string(c.number) + " " + how + " " +
          RecordingSeconds(RecordingTime()) + (why.empty() ? "" : " (" + why + ")") + ": " +
          std::to_string(c.lines_sent) + " lines, " + std::to_string(c.lines_dropped) +
          " dropped (" + std::to_string(c.bytes_dropped) + " bytes)");
  runtime::RemoveWaitParty(r->fd);
  close(r->fd);
  return Share.readers.erase(r);
}

// The idle limit as the trace says it: 5 s, 200 ms.
std::string IdleLimit() {
  const int64_t ms = Share.limits.idle_ns / 1'000'000;
  return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
}

void OnReaderReady(int fd, uint32_t /*events*/) {
  // Only a hang-up or an error is asked for: the reader has gone.
  const auto r = std::find_if(Share.readers.begin(), Share.readers.end(),
                              [fd](const Reader& x) { return x.fd == fd; });
  if (r != Share.readers.end()) CloseReader(r, "left");
}

// One more than the limit: told why, and closed.
void Refuse(int fd) {
  [[maybe_unused]] const ssize_t n = SendSome(fd, Share.refusal);
  close(fd);
  Comment("reader refused " + RecordingSeconds(RecordingTime()) + ": " +
          std::to_string(Share.limits.readers) + " readers already");
}

void Join(int fd) {
  // Nothing of what the reader writes is ever read: its side cannot write.
  shutdown(fd, SHUT_RD);
  if (!runtime::AddWaitParty(fd, 0, OnReaderReady)) {
    close(fd);
    return;
  }
  Reader r;
  r.fd = fd;
  r.counts.number = ++Share.joined;
  r.taken_at = static_cast<int64_t>(runtime::MonotonicNs());
  Comment("reader " + std::to_string(r.counts.number) + " joined " +
          RecordingSeconds(RecordingTime()));
  // The greeting stands for what is queued by now; the reader gets what
  // comes after it.
  const std::string greeting = Share.greeting ? Share.greeting() : "";
  r.from = Share.queued.size();
  const bool there = WriteLines(&r, greeting);
  r.queued = OutQueue(fd);
  Share.readers.push_back(std::move(r));
  if (!there) CloseReader(Share.readers.end() - 1, "left");
}

void PauseListening() {
  runtime::RemoveWaitParty(Share.fd);
  Share.paused_until = static_cast<int64_t>(runtime::MonotonicNs()) + kAcceptPauseNs;
}

void OnSocketReady(int fd, uint32_t /*events*/) {
  for (;;) {
    const int reader = accept4(fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (reader < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      if (errno != EAGAIN) PauseListening();
      return;
    }
    if (static_cast<int>(Share.readers.size()) >= Share.limits.readers) {
      Refuse(reader);
    } else {
      Join(reader);
    }
  }
}

// A reader with lines waiting for it that has taken nothing for the limit
// is closed; one that took something is timed from now.
bool Stalled(Reader* r, int64_t now) {
  const int queue = OutQueue(r->fd);
  if (queue <= 0 || queue < r->queued) {
    r->taken_at = now;
    return false;
  }
  return now - r->taken_at >= Share.limits.idle_ns;
}

void FlushAt(int64_t now) {
  if (Share.paused_until != 0 && now >= Share.paused_until &&
      runtime::AddWaitParty(Share.fd, EPOLLIN, OnSocketReady)) {
    Share.paused_until = 0;
  }
  const std::string_view queued = Share.queued;
  for (auto r = Share.readers.begin(); r != Share.readers.end();) {
    if (Stalled(&*r, now)) {
      r = CloseReader(r, "closed", "took nothing for " + IdleLimit());
      continue;
    }
    const std::string_view lines = queued.substr(std::min(r->from, queued.size()));
    r->from = 0;
    if (lines.empty() && r->rest.empty()) {
      ++r;
      continue;
    }
    if (!WriteLines(&*r, lines)) {
      r = CloseReader(r, "left");
      continue;
    }
    r->queued = OutQueue(r->fd);
    ++r;
  }
  Share.queued.clear();
}

// At the end, a line a reader has taken in part gets a short while to go
// out whole; a reader that takes nothing meanwhile gets it cut.
void FinishLinesBegun() {
  const int64_t until = static_cast<int64_t>(runtime::MonotonicNs()) + kFinishNs;
  for (;;) {
    std::vector<pollfd> waiting;
    for (const Reader& r : Share.readers) {
      if (!r.rest.empty()) waiting.push_back({r.fd, POLLOUT, 0});
    }
    const int64_t left = until - static_cast<int64_t>(runtime::MonotonicNs());
    if (waiting.empty() || left <= 0) return;
    poll(waiting.data(), waiting.size(), static_cast<int>(left / 1'000'000) + 1);
    for (Reader& r : Share.readers) {
      if (!r.rest.empty() && !WriteLines(&r, "")) r.rest.clear();
    }
  }
}

}  // namespace

bool OpenShare(const std::string& variable, const std::string& path,
               const std::string& group_variable, const std::string& group, std::string* why) {
  if (path.size() >= sizeof(sockaddr_un{}.sun_path)) {
    *why = Refused(variable, path,
                   "too long for a socket's name (at most " +
                       std::to_string(sizeof(sockaddr_un{}.sun_path) - 1) + " bytes)");
    return false;
  }
  gid_t gid = 0;
  if (!group.empty() && !GroupId(group, &gid)) {
    *why = Refused(group_variable, group, "no such group");
    return false;
  }
  if (std::string busy = FreePath(path); !busy.empty()) {
    *why = Refused(variable, path, busy);
    return false;
  }
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    *why = Refused(variable, path, std::string("cannot create: ") + std::strerror(errno));
    return false;
  }
  const sockaddr_un a = AddressOf(path);
  // Made for the user alone; the group, if any, is let in once it owns it.
  const mode_t mask = umask(0177);
  const bool bound = bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
  const int bind_err = errno;
  umask(mask);
  if (!bound) {
    close(fd);
    *why = Refused(variable, path, std::string("cannot create: ") + std::strerror(bind_err));
    return false;
  }
  struct stat st {};
  std::string failed;
  if (lstat(path.c_str(), &st) != 0) failed = std::string("cannot create: ") + std::strerror(errno);
  if (failed.empty() && !group.empty()) {
    failed = GiveToGroup(path, gid);
    if (!failed.empty()) failed = Refused(group_variable, group, failed);
  }
  if (failed.empty() && listen(fd, kBacklog) != 0) {
    failed = std::string("cannot listen: ") + std::strerror(errno);
  }
  if (failed.empty() && !runtime::AddWaitParty(fd, EPOLLIN, OnSocketReady)) {
    failed = std::string("cannot wait on it: ") + std::strerror(errno);
  }
  if (!failed.empty()) {
    unlink(path.c_str());
    close(fd);
    *why = failed.starts_with(group_variable + "=") ? failed : Refused(variable, path, failed);
    return false;
  }
  Share.fd = fd;
  Share.variable = variable;
  Share.path = path;
  Share.dev = st.st_dev;
  Share.ino = st.st_ino;
  return true;
}

bool Sharing() {
  return Share.fd >= 0;
}

void SetShareGreeting(std::string (*greeting)(), const std::string& refusal) {
  Share.greeting = greeting;
  Share.refusal = refusal;
}

void SetShareLimits(const ShareLimits& limits) {
  Share.limits = limits;
}

void ShareLine(std::string_view line) {
  if (!Sharing() || Share.readers.empty()) return;
  Share.queued.append(line);
  Share.queued.push_back('\n');
}

bool ShareLinesWaiting() {
  return !Share.queued.empty();
}

void ShareFlush() {
  if (!Sharing()) return;
  FlushAt(static_cast<int64_t>(runtime::MonotonicNs()));
}

void CloseShare(std::string_view last_line) {
  if (!Sharing()) return;
  if (!last_line.empty()) ShareLine(last_line);
  ShareFlush();
  FinishLinesBegun();
  while (!Share.readers.empty()) CloseReader(Share.readers.begin(), "closed", "the end");
  if (Share.paused_until == 0) runtime::RemoveWaitParty(Share.fd);
  close(Share.fd);
  Share.fd = -1;
  // Only the socket made here: another program's file put in its place stays.
  struct stat st {};
  if (lstat(Share.path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_dev == Share.dev &&
      st.st_ino == Share.ino) {
    unlink(Share.path.c_str());
  }
}

int ShareReaderCount() {
  return static_cast<int>(Share.readers.size());
}

std::vector<ShareReaderCounts> ShareReaders() {
  std::vector<ShareReaderCounts> counts;
  for (const Reader& r : Share.readers) counts.push_back(r.counts);
  return counts;
}

}  // namespace recordings
