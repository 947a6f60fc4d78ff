// The exit chain of the runtime, and the signals that end the program.
//
// One exit-handler slot: Halt takes the handler, clears the slot and calls it,
// until the slot is empty; then the end's further steps run in their fixed
// order (EndStep) and the process exits with the status.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace runtime {

using ExitProc = std::function<void()>;

ExitProc GetExitProc();
void SetExitProc(ExitProc proc);

// The status the process will end with.
int ExitCode();

// Ends the program with code through the exit chain. Safe to call again from
// inside a handler: the chain goes on from the slot as it stands. An end
// asked for and not yet taken (RequestEnd) came first and gives the status
// instead; one asked for while a handler runs (a Ctrl-C at the ENTER prompt)
// gives it from then on. Does not return.
[[noreturn]] void Halt(int code);

// Ending is a request, not a jump. The poll points (a write, a key look or
// read, a delay, the link's byte reads and sends) only record "end with
// status N"; the read loops and the page loops see EndRequested() at their
// next step and return, and the main flow's one end path, EndProgram, runs
// the exit chain once. The first request counts until the end path takes it.
void RequestEnd(int code);
bool EndRequested();
// Runs the exit chain with the status asked for (0 when none was). Does not
// return.
[[noreturn]] void EndProgram();
// Forgets an end asked for and not yet taken (tests, which go on after one).
void ForgetEndRequest();

// A message for the user's own terminal: printed on stderr once the terminal
// is back as it was found, so it stays visible after the program's screen is
// gone. UTF-8; lines end in \n.
void SetFinalMessage(const std::string& utf8);
// A further note for the user's terminal after the end (a slow adapter, a
// line that never worked): one line of UTF-8, printed below the fatal
// message, the notes in the order they were added.
void AddFinalNote(const std::string& utf8);

// What goes to stderr after the end: the message, an internal error, the
// notes, each with "tolv: " in front (a message's own line breaks kept), as
// they are before NoteLines breaks them for the terminal.
std::vector<std::string> FinalLines();

// What the program is doing, for the message of an exception nobody caught:
// a scope names its step in words a user can report ("formatting the baud
// rate"); steps nest, the outer first. `step` must outlive the scope (a
// string literal).
class Doing {
 public:
  explicit Doing(const char* step);
  ~Doing();
  Doing(const Doing&) = delete;
  Doing& operator=(const Doing&) = delete;

 private:
  int exceptions_;  // in flight when the step began
};

// The reason of an end by an exception nobody caught, in the steps it
// happened in: "internal error: connecting to the ECU: formatting the baud
// rate: basic_string::_M_replace_aux". Empty for every other end.
std::string InternalErrorMessage();

// A note as it stands on the user's terminal after the end: "tolv: " and the
// text, its own lines kept and each broken at spaces into lines of at most 80
// columns, the lines after the first indented under the text; a word longer
// than a line stands whole on its own. Each line ends in \n.
std::string NoteLines(const std::string& utf8);

// How the program ends, step by step, in this order: the order is the
// contract, whatever order the program started things in.
//   kExitChain  the exit chain (the link's farewell to the ECU, the port
//               given back, the message and the ENTER prompt)
//   kLiveCsv    the CSV's last rows written, the file closed
//   kTrace      the trace's end comment written, the file closed
//   kSession    session.json and the report written
//   kShare      the shared stream's end line sent, its socket closed
//   kTerminal   the terminal back as it was found, last: what the
//               recordings could not do goes into the notes on stderr after
//               it, and the terminal is given back only once every file the
//               session leaves is whole
// A step with nothing arranged (a recording not asked for) is skipped.
enum class EndStep { kExitChain, kTerminal, kLiveCsv, kTrace, kSession, kShare };
inline constexpr EndStep kEndOrder[] = {EndStep::kExitChain, EndStep::kLiveCsv, EndStep::kTrace,
                                        EndStep::kSession,   EndStep::kShare,   EndStep::kTerminal};
// What undoes step (not kExitChain, which is the slot above): one action a
// step, a later call replacing it. Each is taken out before it runs, so a
// Halt from inside it goes on with the next step.
void ArrangeEndStep(EndStep step, void (*undo)());

// SIGINT sets the break flag (no SA_RESTART, so a wait returns); SIGTERM,
// SIGHUP and SIGQUIT ask for an end with status 128 + signal; SIGCONT is
// noted for TakeContinued. Each also wakes (wake.h).
void InstallSignalHandlers();

// Asks for the end that signal sig would bring, without the signal: the user's
// terminal that went away without a hang-up ends the program as SIGHUP does.
// Nothing changes once the program ends on a signal.
void EndAsOnSignal(int sig);

// Whether the program was continued (SIGCONT) since the last call.
bool TakeContinued();
// The same, leaving it to be taken.
bool ContinuedPending();

// A Ctrl-C waiting to be acted on.
bool BreakPending();
// While held, a Ctrl-C is kept pending and not acted on.
void HoldBreak(bool hold);
// The pending SIGTERM, SIGHUP or SIGQUIT, or 0.
int PendingTermination();
// True once the program is ending on SIGTERM, SIGHUP or SIGQUIT: nobody waits
// for ENTER.
bool EndingBySignal();

// Acts on what is pending, as a request (RequestEnd): SIGTERM/SIGHUP/SIGQUIT
// ask for the end with 128 + signal; a Ctrl-C with 255 when check_break is
// true and the break is not held. Returns in every case.
void ActOnSignals(bool check_break);

}  // namespace runtime
