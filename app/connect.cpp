#include "app/connect.h"

#include "app/records.h"
#include "app/startup.h"
#include "link/line_report.h"
#include "link/requests.h"
#include "link/serial_line.h"
#include "runtime/exit.h"
#include "term/console.h"
#include "text/real_format.h"
#include "ui/screen.h"

namespace app {

std::string BaudText() {
  const platform::Doing doing("formatting the baud rate");
  return platform::FormatReal(115200.0 / tolv::link::BaudDivisor, 5, 0);
}

bool ReadEcuStatus() {
  if (!tolv::link::FNRq129(EcuStatus.bytes) || !tolv::link::AnsweredWithData()) return false;
  EcuStatus.filled = true;
  return true;
}

void ConnectEcu() {
  const platform::Doing doing("connecting to the ECU");
  platform::GotoXY(1, 3);
  platform::WriteLn("Attempting data link with " + BaudText() + "Bd from port com" +
                    std::to_string(tolv::link::ComPort) + ": to Engine Control Unit...");
  platform::Write(" press ctrl-Break to Exit ");
  tolv::link::OpenPort();
  tolv::link::ShowLinkErrors = false;
  // No limit and no pause: the only ways out are an answer and Ctrl-Break.
  // 09 09 alone names no version: the header would show zeros the ECU never
  // sent, so the request goes on until the words have come.
  while (!tolv::link::FNRq128(EcuIdent.bytes) || !tolv::link::AnsweredWithData()) {
    if (platform::EndRequested()) return;
  }
  EcuIdent.filled = true;
  // "reponds" is the tester's own spelling and stays as it stands, on purpose.
  platform::WriteLn("\rEngine control unit V" + std::to_string(EcuIdent.VersionMajor()) + "." +
                    std::to_string(EcuIdent.VersionMinor()) + " reponds...");
  ReadEcuStatus();
  platform::ClrScr();
  platform::WriteLn("TOLV " + std::string(kTesterVersion) + " connected to K5-TR V" +
                    std::to_string(EcuIdent.VersionMajor()) + "." +
                    std::to_string(EcuIdent.VersionMinor()) + " at " + BaudText() + "Bd via com" +
                    std::to_string(tolv::link::ComPort));
  ui::WriteDoubleRule();
}

}  // namespace app
