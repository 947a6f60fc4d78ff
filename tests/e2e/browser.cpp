/*
 * Runs Chromium as a child process and talks to it over two pipes, one command at a time. Start
 * must come first: it forks the browser, opens a page and keeps the session that later commands
 * are addressed to. The other calls go through Command, which numbers a message, sends it and
 * waits for the answer with that number. A failed command is recorded as a test failure and gives
 * null, so callers check for the field they need.
 */
#include "tests/e2e/browser.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include <gtest/gtest.h>

namespace e2e {

namespace {

using nlohmann::json;

// The base64 of a screenshot, decoded.
std::string FromBase64(const std::string& in) {
  std::string out;
  int bits = 0;
  unsigned value = 0;
  for (char c : in) {
    int d = -1;
    if (c >= 'A' && c <= 'Z') d = c - 'A';
    if (c >= 'a' && c <= 'z') d = c - 'a' + 26;
    if (c >= '0' && c <= '9') d = c - '0' + 52;
    if (c == '+') d = 62;
    if (c == '/') d = 63;
    // Padding and line breaks carry no bits and are skipped.
    if (d < 0) continue;
    // Six bits come in per character and eight go out per byte. For "TW", 19 and 22 make 1238 in
    // 12 bits; shifted right by the 4 left over, that is 77, the letter M. Older bits may overflow
    // out of value, since only the lowest ones are still needed.
    value = (value << 6) | static_cast<unsigned>(d);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((value >> bits) & 0xFF));
    }
  }
  return out;
}

}  // namespace

Browser::~Browser() {
  // Closing the pipes comes before the wait, as it is what tells the browser to end.
  CloseFd(&to_);
  CloseFd(&from_);
  if (child_.Running()) {
    // Its descriptor 3 closed, it ends by itself; a browser that does not is killed.
    const Clock::time_point until = Clock::now() + Millis(5000);
    while (!child_.Reap(false) && Clock::now() < until) usleep(20000);
    if (child_.Running()) {
      // The negative number reaches the whole process group, helper processes included; the second
      // kill covers a child that has not yet made its group.
      kill(-child_.Pid(), SIGKILL);
      kill(child_.Pid(), SIGKILL);
      child_.Reap(true);
    }
  }
}

::testing::AssertionResult Browser::Start(const std::string& profile_dir) {
  int to[2], from[2];
  // Close-on-exec keeps these ends out of other programs the tests start. A stray copy of the
  // write end would hide the end of input from the browser.
  if (pipe2(to, O_CLOEXEC) != 0 || pipe2(from, O_CLOEXEC) != 0) {
    return ::testing::AssertionFailure() << Errno("pipe");
  }
  std::vector<std::string> argv = {"chromium",
                                   "--headless",
                                   "--disable-gpu",
                                   "--no-first-run",
                                   "--disable-background-networking",
                                   "--disable-component-update",
                                   "--disable-sync",
                                   "--hide-scrollbars",
                                   "--remote-debugging-pipe",
                                   "--user-data-dir=" + profile_dir,
                                   "about:blank"};
  // Chromium's sandbox refuses to run as root.
  if (geteuid() == 0) argv.insert(argv.begin() + 2, "--no-sandbox");
  const pid_t pid = fork();
  if (pid == 0) {
    ResetSignals();
    // A group of its own lets the destructor kill the browser's helpers without hitting the tests.
    setpgid(0, 0);
    // Its commands on 3, its answers on 4; its own talk goes nowhere.
    dup2(to[0], 3);
    dup2(from[1], 4);
    const int null = open("/dev/null", O_RDWR);
    dup2(null, STDIN_FILENO);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    std::vector<char*> args = CStrings(argv);
    execvp(args[0], args.data());
    // Not exit(), which would run the test program's exit handlers and flush its buffers a second
    // time.
    _exit(127);
  }
  close(to[0]);
  // While this process held the write end, a browser that died would never show as end of file,
  // and Await would sit out its timeout.
  close(from[1]);
  to_ = to[1];
  from_ = from[0];
  if (pid < 0) return ::testing::AssertionFailure() << Errno("fork");
  child_.Adopt(pid);
  // With session_ still empty, this command and the next go to the browser itself, not to a page.
  const json target = Command("Target.createTarget", {{"url", "about:blank"}});
  if (!target.contains("targetId")) {
    return ::testing::AssertionFailure() << "the browser opened no page: " << target.dump();
  }
  const json attached =
      Command("Target.attachToTarget", {{"targetId", target["targetId"]}, {"flatten", true}});
  if (!attached.contains("sessionId")) {
    return ::testing::AssertionFailure() << "no session with the page: " << attached.dump();
  }
  session_ = attached["sessionId"];
  Command("Page.enable");
  Command("Runtime.enable");
  return ::testing::AssertionSuccess();
}

bool Browser::Send(const json& message) {
  std::string text = message.dump();
  // The NUL ends the message; it cannot occur inside, since dump() escapes control characters.
  text.push_back('\0');
  for (size_t done = 0; done < text.size();) {
    // A pipe may take only part of a long message, so the loop goes on from where the last write
    // stopped.
    const ssize_t n = write(to_, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

json Browser::Await(int id, Millis timeout) {
  const Clock::time_point deadline = Clock::now() + timeout;
  for (;;) {
    // Messages already buffered are looked at before polling, because poll would not wake for
    // them. What follows the wanted answer stays in pending_ for the next call.
    for (size_t end; (end = pending_.find('\0')) != std::string::npos;) {
      const json message = json::parse(pending_.substr(0, end), nullptr, false);
      pending_.erase(0, end + 1);
      // Events have no id and read as 0, which never matches, since ids start at 1. They are
      // dropped, as is the late answer to a command that timed out.
      if (message.is_object() && message.value("id", 0) == id) return message;
    }
    pollfd p{from_, POLLIN, 0};
    if (poll(&p, 1, MillisLeft(deadline)) <= 0) return json();
    char buf[65536];
    const ssize_t n = read(from_, buf, sizeof buf);
    if (n <= 0) return json();
    pending_.append(buf, static_cast<size_t>(n));
  }
}

json Browser::Command(const std::string& method, const json& params, Millis timeout) {
  const int id = next_id_++;
  json message = {{"id", id}, {"method", method}};
  if (!params.is_null()) message["params"] = params;
  if (!session_.empty()) message["sessionId"] = session_;
  if (!Send(message)) {
    ADD_FAILURE() << "the browser takes no command: " << method;
    return json();
  }
  const json answer = Await(id, timeout);
  // An empty result still counts as success; an error answer or null has no such field.
  if (!answer.contains("result")) {
    ADD_FAILURE() << method << ": " << (answer.is_null() ? "no answer" : answer.dump());
    return json();
  }
  return answer["result"];
}

::testing::AssertionResult Browser::Open(const std::string& url) {
  Command("Page.navigate", {{"url", url}});
  const Clock::time_point deadline = Clock::now() + Millis(30000);
  while (Clock::now() < deadline) {
    // The address is checked with the state, or the old page, still complete, would pass for the
    // new one. It must equal url exactly, so a redirect ends in the timeout.
    const json state = Evaluate("document.readyState + ' ' + location.href");
    if (state.is_string() && state.get<std::string>() == "complete " + url) {
      return ::testing::AssertionSuccess();
    }
    std::this_thread::sleep_for(Millis(50));
  }
  return ::testing::AssertionFailure() << url << " did not load";
}

json Browser::Evaluate(const std::string& script, Millis timeout) {
  // By value, objects arrive as JSON instead of as handles into the page.
  const json result =
      Command("Runtime.evaluate",
              {{"expression", script}, {"returnByValue", true}, {"awaitPromise", true}}, timeout);
  if (result.contains("exceptionDetails")) {
    ADD_FAILURE() << script << ": " << result["exceptionDetails"].dump();
    return json();
  }
  // A script that yields undefined has no value field and gives null, without a failure.
  return result.contains("result") ? result["result"].value("value", json()) : json();
}

void Browser::SetViewport(int width, int height, bool mobile) {
  Command("Emulation.setDeviceMetricsOverride",
          {{"width", width}, {"height", height}, {"deviceScaleFactor", 1}, {"mobile", mobile}});
}

void Browser::Screenshot(const std::string& path) {
  const json shot = Command("Page.captureScreenshot", {{"format", "png"}});
  // Command has already recorded the failure, and no file is written.
  if (!shot.contains("data")) return;
  std::ofstream(path, std::ios::binary) << FromBase64(shot["data"]);
}

}  // namespace e2e
