// The link's start-up defaults and its exit handler.
#include "link/lifecycle.h"

#include <algorithm>
#include <string>

#include "link/final_message.h"
#include "link/line_counts.h"
#include "link/line_report.h"
#include "link/requests.h"
#include "link/serial_line.h"
#include "recordings/trace.h"
#include "runtime/exit.h"
#include "term/console.h"
#include "term/keyboard.h"
#include "term/terminal.h"
#include "text/cp866.h"
#include "text/line_breaks.h"

namespace tolv::link {

namespace {

// The handler that was current when LinkInit ran; the chain goes on with it.
// Written by LinkInit, taken by LinkExit.
runtime::ExitProc SavedExitHandler;

constexpr char kExitPrompt[] = "... hit ENTER for Exit";
// The prompt stands on row 24, the last row every terminal shows (the pages
// leave row 25 blank, and a terminal of 24 rows has none).
constexpr int kExitPromptRow = 24;

// The rows a message takes on the screen, its own lines and those the
// screen's width wraps.
int MessageRows(const std::string& message) {
  int rows = 0;
  for (const std::string_view line : text::SplitLines(message)) {
    const int length = static_cast<int>(line.size());
    rows += std::max(1, (length + tolv::term::kScreenColumns - 1) / tolv::term::kScreenColumns);
  }
  return rows;
}

// The exit handler writes where the user sees it, whatever window the last
// page left: a one-row window (a message box) would scroll the prompt out of
// sight. The whole screen is its window, the cursor is put where the message
// (after its line break) ends on the row above the prompt's, and those rows
// are cleared so that nothing of the page runs into them.
void PlaceExitOutput(const std::string& message) {
  tolv::term::Window(1, 1, tolv::term::kScreenColumns, tolv::term::kScreenRows);
  const int first =
      message.empty() ? kExitPromptRow : std::max(1, kExitPromptRow - MessageRows(message) - 1);
  for (int row = message.empty() ? first : first + 1; row <= kExitPromptRow; ++row) {
    tolv::term::GotoXY(1, row);
    tolv::term::ClrEol();
  }
  tolv::term::GotoXY(1, first);
}

}  // namespace

void LinkInit(Link& link) {
  link.ComPort = 1;
  link.BaudDivisor = 3;
  SavedExitHandler = runtime::GetExitProc();
  runtime::SetExitProc([&link] { LinkExit(link); });
}

void LinkExit(Link& link) {
  // A Ctrl-C from here on would end the program with the device still held,
  // or skip the farewell; it waits until the device is given back.
  runtime::HoldBreak(true);
  // Type-ahead must not answer the ENTER prompt.
  while (tolv::term::KeyPressed()) tolv::term::ReadKey();
  if (PortOpen(link)) {
    // Farewell to the ECU, its answer read and thrown away.
    SendFarewell(link);
    // Reception stopped, the device's settings as they were found.
    ClosePort(link);
    // What the user should know of the adapter and the line, for after the
    // end; the trace's last line keeps the counts the diagnosis is made from.
    AddLineNotes(link.ComPort);
    recordings::SetTraceEndFields(LineCountsFields(LineCounts()));
  } else {
    // A port that never opened may be the wrong one too.
    AddPortNotes(link.ComPort);
  }
  // The chain goes on with the handler found by LinkInit.
  runtime::SetExitProc(SavedExitHandler);
  runtime::HoldBreak(false);
  // The pending fatal message, or the reason of an internal error (kept for
  // after the end by the exit chain itself).
  const std::string internal = text::Utf8ToCp866(runtime::InternalErrorMessage());
  PlaceExitOutput(!link.ExitMessage.empty() ? link.ExitMessage : internal);
  if (!link.ExitMessage.empty()) {
    ShowFinalMessage(link.ExitMessage);
  } else if (!internal.empty()) {
    tolv::term::Write("\r\n");
    tolv::term::WriteLn(internal);
  }
  // The prompt on a row of its own, cleared from its first column so
  // that nothing of what stood there runs into it; the last screen stays
  // until ENTER. A terminal too small for the screen shows the prompt in
  // place of its notice, so the user can answer it.
  tolv::term::Write("\r");
  tolv::term::ClrEol();
  tolv::term::ShowPromptWhenTooSmall(kExitPrompt);
  tolv::term::WriteLn(kExitPrompt);
  tolv::term::ReadLine();
}

}  // namespace tolv::link
