// The link's start-up defaults and its exit handler.
#include "link/lifecycle.h"

#include "link/final_message.h"
#include "link/line_counts.h"
#include "link/line_report.h"
#include "link/requests.h"
#include "link/serial_line.h"
#include "platform/console.h"
#include "platform/exit.h"
#include "platform/keyboard.h"
#include "platform/trace.h"

namespace comlink {

std::string ExitMessage;

namespace {

// The handler that was current when LinkInit ran; the chain goes on with it.
platform::ExitProc SavedExitHandler = nullptr;

}  // namespace

void LinkInit() {
  ComPort = 1;
  BaudDivisor = 3;
  SavedExitHandler = platform::GetExitProc();
  platform::SetExitProc(LinkExit);
}

void LinkExit() {
  // A Ctrl-C from here on would end the program with the device still held,
  // or skip the farewell; it waits until the device is given back.
  platform::HoldBreak(true);
  // Type-ahead must not answer the ENTER prompt.
  while (platform::KeyPressed()) platform::ReadKey();
  if (PortOpen()) {
    // Farewell to the ECU, its answer read and thrown away.
    SendFarewell();
    // Reception stopped, the device's settings as they were found.
    ClosePort();
    // What the user should know of the adapter and the line, for after the
    // end; the trace's last line keeps the counts the diagnosis is made from.
    AddLineNotes();
    platform::SetTraceEndFields(LineCountsFields(LineCounts()));
  }
  // The chain goes on with the handler found by LinkInit.
  platform::SetExitProc(SavedExitHandler);
  platform::HoldBreak(false);
  // The pending fatal message.
  if (!ExitMessage.empty()) ShowFinalMessage(ExitMessage);
  // The prompt on a row of its own, cleared from its first column so
  // that nothing of what stood there runs into it; the last screen stays
  // until ENTER.
  platform::Write("\r");
  platform::ClrEol();
  platform::WriteLn("... hit ENTER for Exit");
  platform::ReadLine();
}

}  // namespace comlink
