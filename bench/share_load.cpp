/*
 * Builds up background load in a fixed order: the stream readers first, then a forked web server,
 * then one thread per browser on the port that server reports. StartWeb learns the port by polling
 * the file that catches the server's output. The browser threads work through pointers to the
 * object's stop flag and event counter, so they must be joined before the object goes. Stop does
 * that and then ends the server and the readers; the destructor calls it too, which also clears up
 * after a Start that gave up halfway.
 */
#include "bench/share_load.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "tests/e2e/harness.h"

namespace bench {

namespace {

using e2e::Clock;
using e2e::Millis;

constexpr Millis kStartTimeout{20000};

// One browser on the page's events: reads them as they come and counts
// them, until stopped.
void ReadEvents(int port, const std::atomic<bool>* stop, std::atomic<long>* events) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const std::string request =
      "GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: text/event-stream\r\n\r\n";
  if (connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0 ||
      write(fd, request.data(), request.size()) != static_cast<ssize_t>(request.size())) {
    close(fd);
    return;
  }
  std::string tail;
  char buf[65536];
  while (!stop->load()) {
    pollfd p{fd, POLLIN, 0};
    // The 100 ms limit lets a quiet stream still notice the stop flag; without it a thread could
    // block in read and hold up the join in Stop.
    if (poll(&p, 1, 100) <= 0) continue;
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    tail.append(buf, static_cast<size_t>(n));
    // A blank line ends an event; an unfinished one stays in tail for the next read. The HTTP
    // header ends in \r\n\r\n, which holds no "\n\n", so it goes out together with the first
    // event.
    for (size_t at; (at = tail.find("\n\n")) != std::string::npos;) {
      // Only blocks with a data line count. In "id: 1\ndata: x\n\n" the match at 5 lies before the
      // end at 13; a missing match is npos, which is never smaller.
      if (tail.compare(0, 5, "data:") == 0 || tail.find("\ndata:") < at) ++*events;
      tail.erase(0, at + 2);
    }
  }
  close(fd);
}

}  // namespace

ShareLoad::~ShareLoad() {
  Stop();
}

bool ShareLoad::StartWeb(const std::string& socket, const std::string& dir, std::string* why) {
  const std::string out = dir + "/tolv-web.out";
  const pid_t pid = fork();
  if (pid == 0) {
    e2e::ResetSignals();
    const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, STDOUT_FILENO);
    dup2(fd, STDERR_FILENO);
    std::vector<std::string> argv = {e2e::kWebBin, "--socket", socket, "--port", "0"};
    std::vector<char*> args = e2e::CStrings(argv);
    execv(args[0], args.data());
    // Reached only when execv fails; _exit skips the exit handlers and stdio buffers copied from
    // the parent.
    _exit(127);
  }
  if (pid < 0) {
    *why = e2e::Errno("fork");
    return false;
  }
  web_.Adopt(pid);
  // It says where it serves once it does.
  const std::regex address(R"(http://127\.0\.0\.1:(\d+)/)");
  const Clock::time_point until = Clock::now() + kStartTimeout;
  while (Clock::now() < until) {
    std::ifstream in(out);
    std::stringstream text;
    text << in.rdbuf();
    std::smatch m;
    const std::string said = text.str();
    if (std::regex_search(said, m, address)) {
      port_ = std::stoi(m[1].str());
      return true;
    }
    if (web_.Reap(false)) break;
    usleep(20000);
  }
  *why = "tolv-web did not serve: " + out;
  return false;
}

bool ShareLoad::Start(const std::string& socket, const std::string& dir, int readers, int browsers,
                      std::string* why) {
  for (int i = 0; i < readers; ++i) {
    readers_.push_back(std::make_unique<e2e::StreamReader>());
    if (!readers_.back()->Start(socket, dir + "/reader" + std::to_string(i), kStartTimeout)) {
      *why = "a reader of the stream could not start";
      return false;
    }
  }
  if (!StartWeb(socket, dir, why)) return false;
  for (int i = 0; i < browsers; ++i) {
    browsers_.emplace_back(ReadEvents, port_, &stop_, &events_);
  }
  return true;
}

void ShareLoad::Stop() {
  // The flag must go up before the joins, or they would wait for the server to close the streams.
  stop_ = true;
  for (std::thread& b : browsers_) b.join();
  browsers_.clear();
  if (web_.Running()) {
    kill(web_.Pid(), SIGTERM);
    web_.WaitExit(
        kStartTimeout, web_.Pid(), [](int ms) { usleep(static_cast<useconds_t>(ms) * 1000); },
        [] { return std::string("tolv-web"); });
  }
  // The readers end with the stream, or are killed with their objects.
  readers_.clear();
}

}  // namespace bench
