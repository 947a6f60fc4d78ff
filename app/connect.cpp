#include "app/connect.h"

#include "app/records.h"
#include "app/startup.h"
#include "link/line_report.h"
#include "link/requests.h"
#include "link/serial_line.h"
#include "recordings/session.h"
#include "recordings/share_stream.h"
#include "runtime/exit.h"
#include "term/console.h"
#include "text/real_format.h"
#include "ui/screen.h"

namespace app {

std::string BaudText(const tolv::link::Link& link) {
  const runtime::Doing doing("formatting the baud rate");
  return text::FormatReal(115200.0 / link.BaudDivisor, 5, 0);
}

bool ReadEcuStatus(tolv::link::Link& link, EcuStatusRecord& status) {
  if (!tolv::link::FNRq129(link, status.bytes) || !tolv::link::AnsweredWithData(link)) return false;
  status.filled = true;
  return true;
}

void ConnectEcu(tolv::link::Link& link, EcuRecords& records) {
  const runtime::Doing doing("connecting to the ECU");
  tolv::term::GotoXY(1, 3);
  tolv::term::WriteLn("Attempting data link with " + BaudText(link) + "Bd from port com" +
                      std::to_string(link.ComPort) + ": to Engine Control Unit...");
  tolv::term::Write(" press ctrl-Break to Exit ");
  tolv::link::OpenPort(link);
  link.ShowLinkErrors = false;
  // No limit and no pause: the only ways out are an answer and Ctrl-Break.
  // 09 09 alone names no version: the header would show zeros the ECU never
  // sent, so the request goes on until the words have come.
  while (!tolv::link::FNRq128(link, records.EcuIdent.bytes) ||
         !tolv::link::AnsweredWithData(link)) {
    if (runtime::EndRequested()) return;
  }
  records.EcuIdent.filled = true;
  // The recordings name the ECU that answered.
  recordings::NoteSessionEcu(records.EcuIdent);
  recordings::ShareEcu(records.EcuIdent);
  // "reponds" is the tester's own spelling and stays as it stands, on purpose.
  tolv::term::WriteLn("\rEngine control unit V" + std::to_string(records.EcuIdent.VersionMajor()) +
                      "." + std::to_string(records.EcuIdent.VersionMinor()) + " reponds...");
  ReadEcuStatus(link, records.EcuStatus);
  tolv::term::ClrScr();
  tolv::term::WriteLn("TOLV " + std::string(kTesterVersion) + " connected to K5-TR V" +
                      std::to_string(records.EcuIdent.VersionMajor()) + "." +
                      std::to_string(records.EcuIdent.VersionMinor()) + " at " + BaudText(link) +
                      "Bd via com" + std::to_string(link.ComPort));
  ui::WriteDoubleRule();
}

}  // namespace app
