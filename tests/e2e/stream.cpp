/*
 * Connects to a program's Unix stream socket and collects the newline-separated JSON it sends, in
 * one of two ways. StreamReader forks a child that copies the raw bytes to a file, which can be
 * stopped and continued and is parsed after its end by ReadStreamFile. StreamWatcher reads on a
 * thread of the test process and stamps lines with their arrival time, so a test can look at them
 * while the stream runs. Both get their socket from ConnectStream, which retries until the
 * listener is there.
 */
#include "tests/e2e/stream.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

namespace e2e {

namespace {

constexpr Millis kRetry{20};

// Returns a connected descriptor that the caller owns, or -1. A path that fills sun_path is
// refused, so the zeroed address keeps a terminating zero after the copy.
int TryConnect(const std::string& path) {
  sockaddr_un a{};
  if (path.size() >= sizeof a.sun_path) return -1;
  a.sun_family = AF_UNIX;
  std::memcpy(a.sun_path, path.data(), path.size());
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0) return fd;
  close(fd);
  return -1;
}

}  // namespace

int ConnectStream(const std::string& path, Millis timeout) {
  const Clock::time_point deadline = Clock::now() + timeout;
  for (;;) {
    const int fd = TryConnect(path);
    if (fd >= 0) return fd;
    // Checked only after a failed try, so even a zero timeout gets one attempt.
    if (Clock::now() >= deadline) {
      ADD_FAILURE() << "no stream at " << path << " within " << timeout.count() << " ms";
      return -1;
    }
    usleep(static_cast<useconds_t>(std::chrono::microseconds(kRetry).count()));
  }
}

StreamReader::~StreamReader() {
  if (child_.Running()) {
    // SIGKILL also ends a child that Pause has left stopped.
    kill(child_.Pid(), SIGKILL);
    child_.Reap(true);
  }
}

bool StreamReader::Start(const std::string& socket, const std::string& file, Millis timeout) {
  const int fd = ConnectStream(socket, timeout);
  if (fd < 0) return false;
  const int out = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (out < 0) {
    ADD_FAILURE() << Errno("cannot create " + file);
    close(fd);
    return false;
  }
  const pid_t pid = fork();
  if (pid == 0) {
    // Only system calls from here: the child copies and ends.
    char buf[65536];
    for (;;) {
      const ssize_t n = read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      // Status 0 means the sender closed the stream, 1 a read error, 2 a write error. _exit keeps
      // the child from running the test process's exit handlers or flushing its copied buffers.
      if (n <= 0) _exit(n == 0 ? 0 : 1);
      for (ssize_t done = 0; done < n;) {
        const ssize_t w = write(out, buf + done, static_cast<size_t>(n - done));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) _exit(2);
        done += w;
      }
    }
  }
  // The child has its own copies; with these closed, its end also closes the connection.
  close(fd);
  close(out);
  if (pid < 0) {
    ADD_FAILURE() << Errno("fork");
    return false;
  }
  child_.Adopt(pid);
  return true;
}

// The socket stays open while nobody reads it, so unread data piles up on the sender's side.
void StreamReader::Pause() {
  kill(child_.Pid(), SIGSTOP);
}

void StreamReader::Resume() {
  kill(child_.Pid(), SIGCONT);
}

int StreamReader::WaitEnd(Millis timeout) {
  return child_.WaitExit(
      timeout, child_.Pid(), [](int ms) { usleep(static_cast<useconds_t>(ms) * 1000); },
      [] { return std::string("the stream's reader"); });
}

std::vector<StreamLine> ReadStreamFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  const std::string text = s.str();
  EXPECT_TRUE(text.empty() || text.back() == '\n') << "the last line is cut short: " << path;
  std::vector<StreamLine> lines;
  std::istringstream each(text);
  for (std::string line; std::getline(each, line);) {
    StreamLine l;
    l.text = line;
    l.object = nlohmann::json::parse(line, nullptr, false);
    EXPECT_TRUE(l.object.is_object() && l.object.contains("class") && l.object["class"].is_string())
        << path << ": " << line;
    lines.push_back(std::move(l));
  }
  return lines;
}

// Gives a number's text as sent: "v" in {"v":1.50,"w":2} yields 1.50, where the parsed value would
// lose the zero. The text ends at the first comma or brace.
std::string RawMember(const std::string& line, const std::string& name) {
  const std::string key = "\"" + name + "\":";
  const size_t at = line.find(key);
  if (at == std::string::npos) return "";
  const size_t from = at + key.size();
  return line.substr(from, line.find_first_of(",}", from) - from);
}

std::vector<StreamLine> OfClass(const std::vector<StreamLine>& lines, const std::string& name) {
  std::vector<StreamLine> of;
  for (const StreamLine& l : lines) {
    if (l.object.is_object() && l.object.value("class", "") == name) of.push_back(l);
  }
  return of;
}

StreamWatcher::~StreamWatcher() {
  stop_ = true;
  // The thread must be over before fd_ is closed, as it still polls and reads it.
  if (thread_.joinable()) thread_.join();
  if (fd_ >= 0) close(fd_);
}

bool StreamWatcher::Start(const std::string& socket, Millis timeout) {
  fd_ = ConnectStream(socket, timeout);
  if (fd_ < 0) return false;
  thread_ = std::thread([this] {
    std::string partial;
    char buf[65536];
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      // The 50 ms limit lets a silent stream notice stop_.
      if (poll(&p, 1, 50) <= 0) continue;
      const ssize_t n = read(fd_, buf, sizeof buf);
      if (n <= 0) break;
      // Lines completed by one read share this time; a line split over reads gets that of its last
      // piece.
      const Clock::time_point at = Clock::now();
      partial.append(buf, static_cast<size_t>(n));
      for (size_t end; (end = partial.find('\n')) != std::string::npos;) {
        StreamLine l;
        l.text = partial.substr(0, end);
        l.object = nlohmann::json::parse(l.text, nullptr, false);
        l.at = at;
        partial.erase(0, end + 1);
        const std::lock_guard lock(mutex_);
        lines_.push_back(std::move(l));
      }
    }
    closed_ = true;
  });
  return true;
}

std::vector<StreamLine> StreamWatcher::Lines() {
  const std::lock_guard lock(mutex_);
  return lines_;
}

}  // namespace e2e
