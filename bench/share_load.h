// The load a second screen puts beside a tester that shares its session
// (TOLV_SHARE): readers of the stream, each a process of its own that copies
// it to a file, and tolv-web on the stream with browsers on its page, each an
// event stream (/events) read in a thread of the benchmark.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/process.h"
#include "tests/e2e/stream.h"

namespace bench {

class ShareLoad {
 public:
  ShareLoad() = default;
  ~ShareLoad();
  ShareLoad(const ShareLoad&) = delete;
  ShareLoad& operator=(const ShareLoad&) = delete;

  // Starts `readers` readers of the stream at socket (their files in dir),
  // tolv-web on it and `browsers` event streams of its page. False with why
  // when one of them cannot be started.
  bool Start(const std::string& socket, const std::string& dir, int readers, int browsers,
             std::string* why);
  // Ends the browsers, tolv-web and the readers, as far as they were started.
  void Stop();

  bool Running() const { return web_.Running(); }
  pid_t WebPid() const { return web_.Pid(); }
  // The events the browsers have got so far, all together.
  long Events() const { return events_.load(); }

 private:
  bool StartWeb(const std::string& socket, const std::string& dir, std::string* why);

  std::vector<std::unique_ptr<e2e::StreamReader>> readers_;
  e2e::Child web_;
  int port_ = 0;
  std::vector<std::thread> browsers_;
  std::atomic<bool> stop_{false};
  std::atomic<long> events_{0};
};

}  // namespace bench
