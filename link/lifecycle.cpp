// The link's start-up defaults and its exit handler.
#include "link/lifecycle.h"

#include <algorithm>
#include <string_view>

#include "link/line_counts.h"
#include "link/line_report.h"
#include "link/requests.h"
#include "link/serial_line.h"
#include "platform/console.h"
#include "platform/cp866.h"
#include "platform/exit.h"
#include "platform/keyboard.h"
#include "platform/trace.h"

namespace comlink {

std::string ExitMessage;

namespace {

// The handler that was current when LinkInit ran; the chain goes on with it.
platform::ExitProc SavedExitHandler = nullptr;

}  // namespace

std::string MessageForTerminal(const std::string& message) {
  // CR and LF end a line there (a CR LF pair ends one); shown as glyphs they
  // would run the lines together.
  std::string lines;
  size_t start = 0;
  for (;;) {
    const size_t end = std::min(message.find_first_of("\r\n", start), message.size());
    lines += platform::Cp866ToUtf8(std::string_view(message).substr(start, end - start));
    if (end == message.size()) return lines;
    lines += '\n';
    start = end + (message.compare(end, 2, "\r\n") == 0 ? 2 : 1);
  }
}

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
  if (!ExitMessage.empty()) {
    platform::Write("\r\n");
    platform::WriteLn(ExitMessage);
    platform::SetFinalMessage(MessageForTerminal(ExitMessage));
  }
  // The prompt on a row of its own, cleared from its first column so
  // that nothing of what stood there runs into it; the last screen stays
  // until ENTER.
  platform::Write("\r");
  platform::ClrEol();
  platform::WriteLn("... hit ENTER for Exit");
  platform::ReadLine();
}

}  // namespace comlink
