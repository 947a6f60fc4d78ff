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
#include <utility>
#include <vector>

#include "runtime/wake.h"
#include "runtime/write_until_done.h"

namespace runtime {

namespace {

constexpr size_t kEndSteps = std::size(kEndOrder);
// The steps under way (Doing), the outer first; those beyond the last slot
// are counted, not named.
constexpr int kMostSteps = 16;

static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free);

// The runtime's state, one for the program.
struct ExitState {
  // Written by SetExitProc and taken by Halt.
  ExitProc slot = nullptr;
  int status = 0;
  // What undoes each step of the end, by its place in EndStep: written by
  // the modules that start something (ArrangeEndStep), taken by Halt.
  void (*end_actions[kEndSteps])() = {};
  // Set by the terminate handler; printed once the terminal is back as found.
  std::string internal_error;
  std::string final_message;             // shown after the terminal is restored
  std::vector<std::string> final_notes;  // shown below it, in order

  // Written by the signal handlers: lock-free atomics are safe there.
  std::atomic<bool> break_flag{false};
  std::atomic<int> term_signal{0};
  std::atomic<bool> break_held{false};
  // Once the program ends on SIGTERM, SIGHUP or SIGQUIT, later signals change
  // nothing: the farewell and the restores must run to the end.
  std::atomic<bool> signals_ignored{false};
  std::atomic<bool> ending_on_signal{false};
  std::atomic<bool> continued_flag{false};
  // The end asked for and not yet taken by the end path; -1 for none.
  std::atomic<int> requested_status{-1};

  // Written by Doing: the steps under way, the outer first.
  const char* steps[kMostSteps] = {};
  int step_count = 0;
  // The steps an exception left as it went up through them, when the runtime
  // unwinds before it ends the program; kept by the innermost one.
  const char* failed_steps[kMostSteps] = {};
  int failed_step_count = 0;
};
ExitState End;

// The status asked for, the request taken.
int TakeRequest() {
  return End.requested_status.exchange(-1);
}

// The first ending signal counts; a later one changes nothing.
void AskToEnd(int sig) {
  int none = 0;
  End.term_signal.compare_exchange_strong(none, sig);
}

void OnSignal(int sig) {
  if (sig == SIGCONT) {
    End.continued_flag.store(true);
  } else if (End.signals_ignored.load()) {
    return;
  } else if (sig == SIGINT) {
    End.break_flag.store(true);
  } else {
    AskToEnd(sig);
  }
  Wake();
}

// Each handler is taken out of the slot before it is called, so a Halt from
// inside it goes on with whatever it left there, and none runs twice.
void RunExitChain() {
  while (ExitProc proc = End.slot) {
    End.slot = nullptr;
    proc();
    if (EndRequested()) End.status = TakeRequest();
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
    void (*&slot)() = End.end_actions[static_cast<size_t>(step)];
    if (void (*undo)() = slot) {
      slot = nullptr;
      undo();
    }
  }
}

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
  const bool unwound = End.step_count == 0;
  const char* const* steps = unwound ? End.failed_steps : End.steps;
  const int count = std::min(unwound ? End.failed_step_count : End.step_count, kMostSteps);
  End.internal_error.clear();
  for (int i = 0; i < count; ++i) End.internal_error += std::string(steps[i]) + ": ";
  End.internal_error += what;
  Halt(3);
}

// The message, an internal error and the notes, in the order they go out.
std::vector<std::string> FinalTexts() {
  std::vector<std::string> texts;
  if (!End.final_message.empty()) texts.push_back(End.final_message);
  if (!End.internal_error.empty()) texts.push_back(InternalErrorMessage());
  texts.insert(texts.end(), End.final_notes.begin(), End.final_notes.end());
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
  return End.slot;
}

void SetExitProc(ExitProc proc) {
  End.slot = std::move(proc);
}

void SetFinalMessage(const std::string& utf8) {
  End.final_message = utf8;
}

std::vector<std::string> FinalLines() {
  std::vector<std::string> lines;
  for (const std::string& text : FinalTexts()) lines.push_back("tolv: " + text);
  return lines;
}

void AddFinalNote(const std::string& utf8) {
  End.final_notes.push_back(utf8);
}

Doing::Doing(const char* step) : exceptions_(std::uncaught_exceptions()) {
  // The program went on: what an exception caught earlier left is forgotten.
  End.failed_step_count = 0;
  if (End.step_count < kMostSteps) End.steps[End.step_count] = step;
  ++End.step_count;
}

Doing::~Doing() {
  // Unwinding from an exception thrown inside: the innermost step keeps the
  // whole trail, for the case that nobody catches it.
  if (std::uncaught_exceptions() > exceptions_ && End.failed_step_count == 0) {
    End.failed_step_count = std::min(End.step_count, kMostSteps);
    std::copy_n(End.steps, End.failed_step_count, End.failed_steps);
  }
  --End.step_count;
}

std::string InternalErrorMessage() {
  return End.internal_error.empty() ? "" : "internal error: " + End.internal_error;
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
  return End.status;
}

void Halt(int code) {
  // An end asked for and not yet taken came first: its status counts, and
  // the chain runs with no request standing, so that its farewell goes out.
  End.status = EndRequested() ? TakeRequest() : code;
  RunEndSteps();
  // As the user's terminal shows them: broken at spaces within 80 columns.
  std::string after;
  for (const std::string& text : FinalTexts()) after += NoteLines(text);
  std::fflush(nullptr);
  WriteNotes(STDERR_FILENO, after);
  _exit(End.status);
}

void ArrangeEndStep(EndStep step, void (*undo)()) {
  if (step != EndStep::kExitChain) End.end_actions[static_cast<size_t>(step)] = undo;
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
  End.requested_status.compare_exchange_strong(none, code);
}

bool EndRequested() {
  return End.requested_status.load() >= 0;
}

void EndProgram() {
  Halt(EndRequested() ? TakeRequest() : 0);
}

void ForgetEndRequest() {
  TakeRequest();
}

bool BreakPending() {
  return End.break_flag.load();
}

void HoldBreak(bool hold) {
  End.break_held.store(hold);
}

void EndAsOnSignal(int sig) {
  if (End.signals_ignored.load()) return;
  AskToEnd(sig);
  Wake();
}

bool TakeContinued() {
  return End.continued_flag.exchange(false);
}

bool ContinuedPending() {
  return End.continued_flag.load();
}

int PendingTermination() {
  return End.term_signal.load();
}

bool EndingBySignal() {
  return End.ending_on_signal.load();
}

void ActOnSignals(bool check_break) {
  if (End.ending_on_signal.load() || End.break_held.load()) return;
  if (const int sig = End.term_signal.load()) {
    End.signals_ignored.store(true);
    End.ending_on_signal.store(true);
    RequestEnd(128 + sig);
    return;
  }
  if (check_break && End.break_flag.exchange(false)) RequestEnd(255);
}

}  // namespace runtime
