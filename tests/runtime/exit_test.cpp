// The exit chain, the end's steps, the ending signals and the wake descriptor.
// Every end is a real process end, so each scenario runs in a forked child:
// its handlers write letters to a pipe, and the parent checks them and the
// child's exit status.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "runtime/exit.h"
#include "runtime/wake.h"

namespace {

int TraceFd = -1;

void Trace(char c) {
  [[maybe_unused]] const ssize_t n = write(TraceFd, &c, 1);
}

struct Outcome {
  int status = -1;  // the exit status, or -1 when the child did not exit
  std::string trace;
};

// Runs scenario in a child whose stderr also goes to the trace.
Outcome RunInChild(void (*scenario)()) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    TraceFd = fds[1];
    dup2(fds[1], STDERR_FILENO);
    scenario();
    Trace('!');  // the scenario should not come back
    _exit(99);
  }
  close(fds[1]);
  Outcome out;
  char buf[256];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) out.trace.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) out.status = WEXITSTATUS(status);
  return out;
}

bool WakePending() {
  pollfd p{runtime::WakeFd(), POLLIN, 0};
  return poll(&p, 1, 0) == 1;
}

// Handlers that chain on as the link's does: each puts back the one it found.
runtime::ExitProc SavedByA = nullptr;
void HandlerB() {
  Trace('B');
}
void HandlerA() {
  Trace('A');
  runtime::SetExitProc(SavedByA);
}
void InstallAThenB() {
  runtime::SetExitProc(HandlerB);
  SavedByA = runtime::GetExitProc();
  runtime::SetExitProc(HandlerA);
}
void UndoU() {
  Trace('u');
}
void UndoV() {
  Trace('v');
}

// The steps run in their fixed order, not in the order they were arranged.
void ChainThenUndoList() {
  InstallAThenB();
  runtime::ArrangeEndStep(runtime::EndStep::kTerminal, UndoV);
  runtime::ArrangeEndStep(runtime::EndStep::kLiveCsv, UndoU);
  runtime::Halt(5);
}

// Halt from inside handlers: the chain goes on from the slot, no handler
// runs twice, the end's steps run once, the last code counts.
void HandlerHalting9() {
  Trace('C');
  runtime::Halt(9);
}
void HandlerHalting7() {
  Trace('H');
  runtime::SetExitProc(HandlerHalting9);
  runtime::Halt(7);
}
void HaltInsideHandlers() {
  runtime::SetExitProc(HandlerHalting7);
  runtime::ArrangeEndStep(runtime::EndStep::kTerminal, UndoU);
  runtime::Halt(0);
}

void UndoHalting() {
  Trace('h');
  runtime::Halt(4);
}
void HaltInsideUndo() {
  runtime::ArrangeEndStep(runtime::EndStep::kTerminal, UndoU);
  runtime::ArrangeEndStep(runtime::EndStep::kSession, UndoHalting);
  runtime::Halt(0);
}

void TraceCode() {
  Trace(static_cast<char>('0' + runtime::ExitCode()));
}
void ExitCodeSeenByHandlers() {
  runtime::SetExitProc(TraceCode);
  runtime::Halt(6);
}

// Records whether the chain knows it ends on a signal.
void SignalHandler() {
  Trace(runtime::EndingBySignal() ? 'S' : 's');
}

// The signal raised, or without it (raised false) the end asked for as it
// would bring.
void EndOn(int sig, bool raised = true) {
  runtime::InstallSignalHandlers();
  runtime::SetExitProc(SignalHandler);
  if (raised) {
    raise(sig);
  } else {
    runtime::EndAsOnSignal(sig);
  }
  Trace(runtime::PendingTermination() == sig ? 'p' : '-');
  Trace(WakePending() ? 'w' : '-');
  // Not asked to check for a break, a termination is still acted on.
  runtime::ActOnSignals(false);
  runtime::EndProgram();
}
void EndOnSigterm() {
  EndOn(SIGTERM);
}
void EndOnSighup() {
  EndOn(SIGHUP);
}
void EndOnSigquit() {
  EndOn(SIGQUIT);
}
void EndAsOnSighup() {
  EndOn(SIGHUP, false);
}

// A SIGCONT is noted once and ends nothing.
void Continued() {
  runtime::InstallSignalHandlers();
  runtime::SetExitProc(SignalHandler);
  raise(SIGCONT);
  Trace(WakePending() ? 'w' : '-');
  Trace(runtime::TakeContinued() ? 'c' : '-');
  Trace(runtime::TakeContinued() ? 'c' : '-');
  runtime::ActOnSignals(true);
  runtime::Halt(7);
}

// While the chain runs on a signal, later signals change nothing.
void HandlerRaisingMore() {
  Trace('S');
  raise(SIGINT);
  raise(SIGHUP);
  runtime::ActOnSignals(true);
  Trace('x');
}
void SignalsDuringTheEnd() {
  runtime::InstallSignalHandlers();
  runtime::SetExitProc(HandlerRaisingMore);
  raise(SIGTERM);
  runtime::ActOnSignals(true);
  runtime::EndProgram();
}

void BreakHandler() {
  Trace('E');
}

void BreakHeldThenReleased() {
  runtime::InstallSignalHandlers();
  runtime::SetExitProc(BreakHandler);
  runtime::HoldBreak(true);
  raise(SIGINT);
  runtime::ActOnSignals(true);
  Trace(runtime::BreakPending() ? 'b' : '-');
  runtime::HoldBreak(false);
  runtime::ActOnSignals(true);
  runtime::EndProgram();
}

void TerminationHeldThenReleased() {
  runtime::InstallSignalHandlers();
  runtime::SetExitProc(SignalHandler);
  runtime::HoldBreak(true);
  raise(SIGTERM);
  runtime::ActOnSignals(true);
  Trace(runtime::PendingTermination() == SIGTERM ? 'p' : '-');
  runtime::HoldBreak(false);
  runtime::ActOnSignals(true);
  runtime::EndProgram();
}

void BreakOnlyWhereChecked() {
  runtime::InstallSignalHandlers();
  runtime::SetExitProc(BreakHandler);
  raise(SIGINT);
  runtime::ActOnSignals(false);
  Trace(runtime::BreakPending() ? 'n' : '-');
  runtime::ActOnSignals(true);
  runtime::EndProgram();
}

// A Ctrl-C is only a request: the program goes on until its end path.
void BreakIsARequest() {
  runtime::InstallSignalHandlers();
  runtime::SetExitProc(BreakHandler);
  raise(SIGINT);
  runtime::ActOnSignals(true);
  Trace(runtime::EndRequested() ? 'r' : '-');
  Trace('g');
  runtime::EndProgram();
}

// The first request counts; a later one changes nothing.
void FirstRequestCounts() {
  runtime::SetExitProc(BreakHandler);
  runtime::RequestEnd(0);
  runtime::RequestEnd(255);
  runtime::EndProgram();
}

// An end asked for before a fatal end came first: its status counts, and the
// chain runs with no request standing (its farewell is sent).
void RequestStanding() {
  Trace(runtime::EndRequested() ? 'r' : 'n');
}
void RequestBeforeAHalt() {
  runtime::SetExitProc(RequestStanding);
  runtime::RequestEnd(255);
  runtime::Halt(2);
}

// A Ctrl-C while a handler runs (at the ENTER prompt) gives its status.
void HandlerSeeingCtrlC() {
  raise(SIGINT);
  runtime::ActOnSignals(true);
  Trace('P');
}
void CtrlCWhileTheChainRuns() {
  runtime::InstallSignalHandlers();
  runtime::SetExitProc(HandlerSeeingCtrlC);
  runtime::RequestEnd(0);
  runtime::EndProgram();
}

void BrokenPipe() {
  runtime::InstallSignalHandlers();
  int fds[2];
  if (pipe(fds) != 0) return;
  close(fds[0]);
  // Ignored, SIGPIPE does not kill: the write fails and the program goes on.
  Trace(write(fds[1], "x", 1) < 0 ? 'e' : '-');
  runtime::Halt(0);
}

void UndoToStderr() {
  Trace('u');
}
[[noreturn]] void Throw() {
  throw std::runtime_error("ring index out of range");
}
// noexcept, since the test framework would catch it on the way out.
void UncaughtException() noexcept {
  runtime::InstallSignalHandlers();
  runtime::SetExitProc(BreakHandler);
  runtime::ArrangeEndStep(runtime::EndStep::kTerminal, UndoToStderr);
  Throw();
}

// The steps under way name where it happened.
void UncaughtInSteps() noexcept {
  runtime::InstallSignalHandlers();
  runtime::SetExitProc(BreakHandler);
  const runtime::Doing outer("connecting to the ECU");
  { const runtime::Doing done("reading the command line"); }
  const runtime::Doing inner("formatting the baud rate");
  Throw();
}

// Thrown through a caller that lets no exception out: the runtime unwinds
// the steps below it before it ends the program, and they still name where
// it happened.
void Inside() {
  const runtime::Doing outer("showing the fault memory");
  const runtime::Doing inner("reading the fault memory");
  Throw();
}
void ThroughANoexceptCaller() noexcept {
  runtime::InstallSignalHandlers();
  runtime::SetExitProc(BreakHandler);
  Inside();
}

// The notes come after the restore, below the fatal message, in the order added.
void NotesAfterTheMessage() {
  runtime::ArrangeEndStep(runtime::EndStep::kTerminal, UndoToStderr);
  runtime::AddFinalNote("the adapter went away 2 times");
  runtime::SetFinalMessage("Port 1 not found");
  runtime::AddFinalNote("a second note");
  runtime::Halt(1);
}

struct Case {
  const char* name;
  void (*scenario)();
  int status;
  std::string trace;
};

const Case kCases[] = {
    {"chain in order, then the end's steps in theirs", ChainThenUndoList, 5, "ABuv"},
    {"halt inside handlers goes on from the slot", HaltInsideHandlers, 9, "HCu"},
    {"halt inside a step goes on with the rest", HaltInsideUndo, 4, "hu"},
    {"handlers see the exit code", ExitCodeSeenByHandlers, 6, "6"},
    {"SIGTERM ends with 143", EndOnSigterm, 143, "pwS"},
    {"SIGHUP ends with 129", EndOnSighup, 129, "pwS"},
    {"SIGQUIT ends with 131", EndOnSigquit, 131, "pwS"},
    {"an end asked for as on SIGHUP ends with 129", EndAsOnSighup, 129, "pwS"},
    {"SIGCONT is noted and ends nothing", Continued, 7, "wc-s"},
    {"signals during the end are ignored", SignalsDuringTheEnd, 143, "Sx"},
    {"break held, then acted on once released", BreakHeldThenReleased, 255, "bE"},
    {"termination held, then acted on once released", TerminationHeldThenReleased, 143, "pS"},
    {"break acted on only where checked", BreakOnlyWhereChecked, 255, "nE"},
    {"a break asks for the end and the program goes on", BreakIsARequest, 255, "rgE"},
    {"the first request counts", FirstRequestCounts, 0, "E"},
    {"an end asked for before a halt gives its status", RequestBeforeAHalt, 255, "n"},
    {"a Ctrl-C while the chain runs gives 255", CtrlCWhileTheChainRuns, 255, "P"},
    {"SIGPIPE is ignored", BrokenPipe, 0, "e"},
    {"uncaught exception ends with 3, reason after the restore", UncaughtException, 3,
     "Eutolv: internal error: ring index out of range\n"},
    {"an uncaught exception names the steps it happened in", UncaughtInSteps, 3,
     "Etolv: internal error: connecting to the ECU: formatting the baud rate: ring\n"
     "      index out of range\n"},
    {"notes after the restore, below the message, in order", NotesAfterTheMessage, 1,
     "utolv: Port 1 not found\ntolv: the adapter went away 2 times\ntolv: a second note\n"},
};

TEST(ExitChain, EndsRunTheChainAndTheEndSteps) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const Outcome out = RunInChild(c.scenario);
    EXPECT_EQ(out.status, c.status);
    EXPECT_EQ(out.trace, c.trace);
  }
}

// Whether the runtime still gives the exception itself once it has unwound
// depends on the build; the steps are named either way.
TEST(ExitChain, AnExceptionTheRuntimeUnwoundNamesTheStepsItCameFrom) {
  const Outcome out = RunInChild(ThroughANoexceptCaller);
  EXPECT_EQ(out.status, 3);
  EXPECT_TRUE(out.trace.starts_with(
      "Etolv: internal error: showing the fault memory: reading the fault memory:"))
      << out.trace;
}

// The notes on the user's terminal: broken at spaces within 80 columns, the
// lines after the first under the text.
TEST(NoteLines, BreakAtSpacesWithinEightyColumns) {
  const std::string word74(74, 'w');
  const struct {
    std::string note;
    std::string lines;
  } kNotes[] = {
      {"Port 1 not found", "tolv: Port 1 not found\n"},
      {"", "tolv:\n"},
      // 6 + 74 columns fill the line; one more word goes below.
      {word74, "tolv: " + word74 + "\n"},
      {word74 + " x", "tolv: " + word74 + "\n      x\n"},
      {"a " + word74, "tolv: a\n      " + word74 + "\n"},
      // A word longer than a line stands whole on its own.
      {"see " + std::string(90, 'p') + " now",
       "tolv: see\n      " + std::string(90, 'p') + "\n      now\n"},
      // A list's indent stays with its item.
      {"  " + word74, "tolv:   " + word74 + "\n"},
      // The note's own lines are kept.
      {"Port 2 not found\n/dev/ttyS1: no such device",
       "tolv: Port 2 not found\n      /dev/ttyS1: no such device\n"},
  };
  for (const auto& c : kNotes) {
    EXPECT_EQ(runtime::NoteLines(c.note), c.lines) << c.note;
  }
  // Columns, not bytes: 74 Cyrillic letters fill the line as 74 others do.
  std::string cyrillic;
  for (int i = 0; i < 74; ++i) cyrillic += "д";
  EXPECT_EQ(runtime::NoteLines(cyrillic + " x"), "tolv: " + cyrillic + "\n      x\n");
  // Every line of a long note within 80 columns, no word cut.
  const std::string latency =
      "the latency timer of /dev/ttyUSB0 is 16 ms: the live page gets about 20 readings a "
      "second with it, 21% of what the line carries (about 95 at 1 ms); set it to 1 ms with: "
      "echo 1 | sudo tee /sys/bus/usb-serial/devices/ttyUSB0/latency_timer";
  std::string joined;
  size_t start = 0;
  const std::string lines = runtime::NoteLines(latency);
  for (size_t end; (end = lines.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string line = lines.substr(start, end - start);
    EXPECT_LE(line.size(), 80u) << line;
    joined += (joined.empty() ? line.substr(6) : " " + line.substr(6));
  }
  EXPECT_EQ(joined, latency);
}

TEST(Wake, AWakeEndsTheNextWaitUntilDrained) {
  runtime::DrainWake();
  EXPECT_FALSE(WakePending());
  runtime::Wake();
  runtime::Wake();
  EXPECT_TRUE(WakePending());
  runtime::WaitForWake(-1);  // returns at once
  runtime::DrainWake();      // one drain takes every wake
  EXPECT_FALSE(WakePending());
}

TEST(Wake, AWakeFromAnotherThreadEndsAWaitWithoutTimeout) {
  runtime::DrainWake();
  std::thread waker([] { runtime::Wake(); });
  runtime::WaitForWake(-1);
  waker.join();
  EXPECT_TRUE(WakePending());
  runtime::DrainWake();
}

}  // namespace
