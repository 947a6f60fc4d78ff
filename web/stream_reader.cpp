/*
 * Keeps one connection to a Unix stream socket going: connect, poll and read, cut the bytes into
 * lines, apply each to the shared LiveState, then report the disconnect and pause before trying
 * again. The unfinished line and the skipping flag live in ReadLines, so a new connection never
 * continues half a line from the old one. A stop is noticed after each poll and in the pause.
 */
#include "web/stream_reader.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace web {

namespace {

// Between two tries to connect.
constexpr auto kRetry = std::chrono::milliseconds(500);
// A read's wait, so that a stop is seen.
constexpr int kPollMs = 250;

// A connected socket to the stream at path, or -1 with why.
int Connect(const std::string& path, std::string* why) {
  sockaddr_un a{};
  // Leaves room for the terminating zero that a{} provides: with a 108-byte sun_path, 107 bytes
  // fit and 108 do not.
  if (path.size() >= sizeof a.sun_path) {
    *why = path + ": too long for a socket's name";
    return -1;
  }
  a.sun_family = AF_UNIX;
  std::memcpy(a.sun_path, path.data(), path.size());
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    *why = std::string("cannot make a socket: ") + std::strerror(errno);
    return -1;
  }
  if (connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
    *why = path + ": " + std::strerror(errno);
    close(fd);
    return -1;
  }
  return fd;
}

// Reads lines from fd into state until the stream closes or a stop.
void ReadLines(int fd, LiveState& state) {
  std::string partial;
  bool skipping = false;
  char buffer[65536];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    const int ready = poll(&p, 1, kPollMs);
    if (ready < 0 && errno != EINTR) return;
    if (!state.Running()) return;
    if (ready <= 0) continue;
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return;
    const Clock::time_point now = Clock::now();
    for (const std::string& line :
         TakeLines(std::string_view(buffer, static_cast<size_t>(n)), &partial, &skipping)) {
      state.Apply(line, now);
    }
  }
}

}  // namespace

std::vector<std::string> TakeLines(std::string_view chunk, std::string* partial, bool* skipping) {
  std::vector<std::string> lines;
  while (!chunk.empty()) {
    const size_t end = chunk.find('\n');
    const std::string_view piece = chunk.substr(0, end);
    if (!*skipping) partial->append(piece);
    // Checked once per piece, so partial never outgrows kMaxLine by more than one chunk.
    if (partial->size() > kMaxLine) {
      partial->clear();
      *skipping = true;
    }
    if (end == std::string_view::npos) break;
    if (!*skipping) lines.push_back(std::move(*partial));
    // Needed after the move too, which leaves the string's value unspecified.
    partial->clear();
    *skipping = false;
    chunk.remove_prefix(end + 1);
  }
  return lines;
}

void ReadStream(const std::string& path, LiveState& state) {
  for (;;) {
    std::string why;
    const int fd = Connect(path, &why);
    if (fd >= 0) {
      state.Connected();
      ReadLines(fd, state);
      close(fd);
      why.clear();
    }
    // Here why is empty after a connection that ended, and holds the reason after a failed try.
    state.Disconnected(why);
    if (!state.Pause(kRetry)) return;
  }
}

}  // namespace web
