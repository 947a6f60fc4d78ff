// The tester's stream (TOLV_SHARE) as its readers take it: a reader in a
// process of its own, which a test can stop and continue as a stopped
// program would, and one in a thread of the test that keeps each line with
// the moment it came.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/e2e/process.h"

namespace e2e {

// A connection to the stream at path, tried until the tester listens or
// timeout passes; -1 then, with a failure recorded.
int ConnectStream(const std::string& path, Millis timeout);

// A reader in a process of its own: copies what the stream brings to a file
// until the stream closes.
class StreamReader {
 public:
  StreamReader() = default;
  ~StreamReader();  // kills the process if it still runs
  StreamReader(const StreamReader&) = delete;
  StreamReader& operator=(const StreamReader&) = delete;

  // Connects (as ConnectStream) and starts copying to file; false on failure.
  bool Start(const std::string& socket, const std::string& file, Millis timeout);
  pid_t Pid() const { return child_.Pid(); }
  // SIGSTOP and SIGCONT: the reader takes nothing meanwhile.
  void Pause();
  void Resume();
  // Waits until the stream has closed and the copy ended; its status.
  int WaitEnd(Millis timeout);

 private:
  Child child_;
};

// One line of the stream: its text and the object it holds (discarded when
// it is none).
struct StreamLine {
  std::string text;
  nlohmann::json object;
  Clock::time_point at{};  // when it came (a StreamWatcher's lines)
};

// The lines of a reader's file, each checked to be one JSON object with a
// "class" (a failure is recorded for each that is not; a last line cut short
// counts too).
std::vector<StreamLine> ReadStreamFile(const std::string& path);

// A member's text as a line holds it, `"name":TEXT` up to the next , or }
// (a number as written, digit for digit); empty when there is none.
std::string RawMember(const std::string& line, const std::string& name);

// The lines of one class.
std::vector<StreamLine> OfClass(const std::vector<StreamLine>& lines, const std::string& name);

// A reader in a thread of the test, which keeps every line with the moment
// it came, until the stream closes or the watcher goes.
class StreamWatcher {
 public:
  StreamWatcher() = default;
  ~StreamWatcher();
  StreamWatcher(const StreamWatcher&) = delete;
  StreamWatcher& operator=(const StreamWatcher&) = delete;

  bool Start(const std::string& socket, Millis timeout);
  // The lines so far.
  std::vector<StreamLine> Lines();
  bool Closed() const { return closed_; }

 private:
  int fd_ = -1;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> closed_{false};
  std::mutex mutex_;
  std::vector<StreamLine> lines_;
};

}  // namespace e2e
