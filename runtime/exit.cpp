// The exit chain, the end's steps run after it, and the signals that end the
// program through it.
#include "runtime/exit.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/wake.h"
#include "runtime/write_until_done.h"

namespace platform {

namespace {

ExitProc ExitSlot = nullptr;
int Status = 0;
// What undoes each step of the end, by its place in EndStep: written by the
// modules that start something (ArrangeEndStep), taken by Halt.
constexpr size_t kEndSteps = std::size(kEndOrder);
void (*EndActions[kEndSteps])() = {};
// Set by the terminate handler; printed once the terminal is back as found.
std::string InternalError;
std::string FinalMessage;             // shown after the terminal is restored
std::vector<std::string> FinalNotes;  // shown below it, in order

// Written by the signal handlers: lock-free atomics are safe there.
std::atomic<bool> BreakFlag{false};
std::atomic<int> TermSignal{0};
std::atomic<bool> BreakHeld{false};
// Once the program ends on SIGTERM, SIGHUP or SIGQUIT, later signals change nothing:
// the farewell and the restores must run to the end.
std::atomic<bool> SignalsIgnored{false};
std::atomic<bool> EndingOnSignal{false};

static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free);

std::atomic<bool> ContinuedFlag{false};

// The end asked for and not yet taken by the end path; -1 for none.
std::atomic<int> RequestedStatus{-1};

// The status asked for, the request taken.
int TakeRequest() {
  return RequestedStatus.exchange(-1);
}

// The first ending signal counts; a later one changes nothing.
void AskToEnd(int sig) {
  int none = 0;
  TermSignal.compare_exchange_strong(none, sig);
}

void OnSignal(int sig) {
  if (sig == SIGCONT) {
    ContinuedFlag.store(true);
  } else if (SignalsIgnored.load()) {
    return;
  } else if (sig == SIGINT) {
    BreakFlag.store(true);
  } else {
    AskToEnd(sig);
  }
  Wake();
}

// Each handler is taken out of the slot before it is called, so a Halt from
// inside it goes on with whatever it left there, and none runs twice.
void RunExitChain() {
  while (ExitProc proc = ExitSlot) {
    ExitSlot = nullptr;
    proc();
    if (EndRequested()) Status = TakeRequest();
  }
}

// The end's steps in their order. Each action is taken out before it runs,
// so a Halt from inside one never runs it again.
void RunEndSteps() {
  for (const EndStep step : kEndOrder) {
    if (step == EndStep::kExitChain) {
      RunExitChain();
      continue;
    }
    void (*&slot)() = EndActions[static_cast<size_t>(step)];
    if (void (*undo)() = slot) {
      slot = nullptr;
      undo();
    }
  }
}

// The steps under way (Doing), the outer first; those beyond the last slot
// are counted, not named.
constexpr int kMostSteps = 16;
const char* Steps[kMostSteps];
int StepCount = 0;
// The steps an exception left as it went up through them, when the runtime
// unwinds before it ends the program; kept by the innermost one.
const char* FailedSteps[kMostSteps];
int FailedStepCount = 0;

// An exception nobody caught ends the program as any other end does: the
// chain gives the device and the terminal back, then the reason is shown.
[[noreturn]] void OnTerminate() {
  std::string what = "unknown exception";
  if (std::exception_ptr e = std::current_exception()) {
    try {
      std::rethrow_exception(e);
    } catch (const std::exception& x) {
      what = x.what();
    } catch (...) {
    }
  }
  const bool unwound = StepCount == 0;
  const char* const* steps = unwound ? FailedSteps : Steps;
  const int count = std::min(unwound ? FailedStepCount : StepCount, kMostSteps);
  InternalError.clear();
  for (int i = 0; i < count; ++i) InternalError += std::string(steps[i]) + ": ";
  InternalError += what;
  Halt(3);
}

// The message, an internal error and the notes, in the order they go out.
std::vector<std::string> FinalTexts() {
  std::vector<std::string> texts;
  if (!FinalMessage.empty()) texts.push_back(FinalMessage);
  if (!InternalError.empty()) texts.push_back(InternalErrorMessage());
  texts.insert(texts.end(), FinalNotes.begin(), FinalNotes.end());
  return texts;
}

int64_t MonotonicMs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1'000'000;
}

// Writes the notes after the end to fd without ever waiting for good on its
// reader: a terminal whose reader has stopped (or a pipe nobody reads) gets
// what it takes until it takes nothing for half a second, or three seconds
// have passed, and the program ends all the same.
void WriteNotes(int fd, const std::string& text) {
  constexpr int64_t kStillMs = 500, kMostMs = 3000;
  const int flags = fcntl(fd, F_GETFL);
  // The flag belongs to the open file the shell shares: set for these writes
  // alone, and put back.
  if (flags >= 0 && (flags & O_NONBLOCK) == 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  const int64_t start = MonotonicMs();
  int64_t moved = start;
  size_t taken = 0;
  WriteUntilDone(fd, text, [&](size_t written) {
    const int64_t now = MonotonicMs();
    if (written > taken) {
      taken = written;
      moved = now;
    }
    return std::min(moved + kStillMs, start + kMostMs) - now;
  });
  if (flags >= 0 && (flags & O_NONBLOCK) == 0) fcntl(fd, F_SETFL, flags);
}

// The display width of UTF-8 text: one column a character.
size_t Columns(std::string_view utf8) {
  return static_cast<size_t>(std::count_if(utf8.begin(), utf8.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

}  // namespace

ExitProc GetExitProc() {
  return ExitSlot;
}

void SetExitProc(ExitProc proc) {
  ExitSlot = proc;
}

void SetFinalMessage(const std::string& utf8) {
  FinalMessage = utf8;
}

std::vector<std::string> FinalLines() {
  std::vector<std::string> lines;
  for (const std::string& text : FinalTexts()) lines.push_back("tolv: " + text);
  return lines;
}

void AddFinalNote(const std::string& utf8) {
  FinalNotes.push_back(utf8);
}

Doing::Doing(const char* step) : exceptions_(std::uncaught_exceptions()) {
  // The program went on: what an exception caught earlier left is forgotten.
  FailedStepCount = 0;
  if (StepCount < kMostSteps) Steps[StepCount] = step;
  ++StepCount;
}

Doing::~Doing() {
  // Unwinding from an exception thrown inside: the innermost step keeps the
  // whole trail, for the case that nobody catches it.
  if (std::uncaught_exceptions() > exceptions_ && FailedStepCount == 0) {
    FailedStepCount = std::min(StepCount, kMostSteps);
    std::copy_n(Steps, FailedStepCount, FailedSteps);
  }
  --StepCount;
}

std::string InternalErrorMessage() {
  return InternalError.empty() ? "" : "internal error: " + InternalError;
}

std::string NoteLines(const std::string& utf8) {
  constexpr size_t kWidth = 80;
  const std::string indent = "      ";  // under the text after "tolv: "
  std::string lines;
  size_t start = 0;
  // Each line of the note on its own, broken where it must be.
  for (;;) {
    const size_t end = std::min(utf8.find('\n', start), utf8.size());
    std::string line = lines.empty() ? "tolv:" : indent.substr(1);
    size_t used = Columns(line);
    // Spaces before the first word (a list's indent) stay with it.
    bool has_word = false;
    size_t at = start;
    while (at < end) {
      const size_t space = std::min(utf8.find(' ', at), end);
      const std::string_view word(utf8.data() + at, space - at);
      const size_t width = Columns(word);
      if (has_word && used + 1 + width > kWidth) {
        lines += line + "\n";
        line = indent.substr(1);
        used = Columns(line);
      }
      line += ' ';
      line += word;
      used += 1 + width;
      has_word = has_word || !word.empty();
      at = space + 1;
    }
    lines += line + "\n";
    if (end >= utf8.size()) return lines;
    start = end + 1;
  }
}

int ExitCode() {
  return Status;
}

void Halt(int code) {
  // An end asked for and not yet taken came first: its status counts, and
  // the chain runs with no request standing, so that its farewell goes out.
  Status = EndRequested() ? TakeRequest() : code;
  RunEndSteps();
  // As the user's terminal shows them: broken at spaces within 80 columns.
  std::string after;
  for (const std::string& text : FinalTexts()) after += NoteLines(text);
  std::fflush(nullptr);
  WriteNotes(STDERR_FILENO, after);
  _exit(Status);
}

void ArrangeEndStep(EndStep step, void (*undo)()) {
  if (step != EndStep::kExitChain) EndActions[static_cast<size_t>(step)] = undo;
}

void InstallSignalHandlers() {
  WakeFd();  // created before any handler may need it
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: a blocking wait returns and sees the flag
  sigaction(SIGINT, &sa, nullptr);
  // Ctrl-\ (SIGQUIT) would otherwise kill the program with the terminal raw
  // and the device held.
  for (int sig : {SIGTERM, SIGHUP, SIGQUIT}) sigaction(sig, &sa, nullptr);
  // Stopped from outside and continued, the program draws its screen again.
  struct sigaction cont = sa;
  cont.sa_flags = SA_RESTART;
  sigaction(SIGCONT, &cont, nullptr);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);  // a write to a dead pipe fails with EPIPE instead
  std::set_terminate(OnTerminate);
}

void RequestEnd(int code) {
  int none = -1;
  RequestedStatus.compare_exchange_strong(none, code);
}

bool EndRequested() {
  return RequestedStatus.load() >= 0;
}

void EndProgram() {
  Halt(EndRequested() ? TakeRequest() : 0);
}

void ForgetEndRequest() {
  TakeRequest();
}

bool BreakPending() {
  return BreakFlag.load();
}

void HoldBreak(bool hold) {
  BreakHeld.store(hold);
}

void EndAsOnSignal(int sig) {
  if (SignalsIgnored.load()) return;
  AskToEnd(sig);
  Wake();
}

bool TakeContinued() {
  return ContinuedFlag.exchange(false);
}

bool ContinuedPending() {
  return ContinuedFlag.load();
}

int PendingTermination() {
  return TermSignal.load();
}

bool EndingBySignal() {
  return EndingOnSignal.load();
}

void ActOnSignals(bool check_break) {
  if (EndingOnSignal.load() || BreakHeld.load()) return;
  if (const int sig = TermSignal.load()) {
    SignalsIgnored.store(true);
    EndingOnSignal.store(true);
    RequestEnd(128 + sig);
    return;
  }
  if (check_break && BreakFlag.exchange(false)) RequestEnd(255);
}

}  // namespace platform
