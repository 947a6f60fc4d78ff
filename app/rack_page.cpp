#include "app/rack_page.h"

#include "app/connect.h"
#include "app/log_reads.h"
#include "app/records.h"
#include "link/requests.h"
#include "recordings/share_stream.h"
#include "runtime/clock.h"
#include "runtime/exit.h"
#include "term/console.h"
#include "term/keyboard.h"
#include "text/cp866.h"
#include "text/real_format.h"
#include "ui/screen.h"
#include "ui/text.h"
#include "ui/windows.h"

namespace app {
namespace {

// The log slot the page points at the ECU's rack position (IRPOS), which the
// log read then returns as word 15.
constexpr uint8_t kIrposLogSlot = 0x0F;
constexpr uint16_t kIrposAddress = 0xF6B4;

// The page's own state: written by its set-up and its passes.
struct RackPageState {
  // Whether a 16-word answer has been confirmed since the page pointed the
  // log at IRPOS: until then word 15 is not IRPOS, nor is the log this page's.
  bool log_filled = false;
  // Whether a status answer with data has come on this page, and the ticks
  // since the last one: its fields blank after a second without one, as the
  // log's do.
  bool status_filled = false;
  int status_ticks = 0;
  uint8_t status_tick = 0;
};
RackPageState Rack;

// A value in its field: the number, or spaces over its width when there is
// none the ECU sent lately.
std::string Field(bool shown, double value, int width) {
  return shown ? text::FormatReal(value, width, 2) : std::string(static_cast<size_t>(width), ' ');
}

void SetUp(tolv::link::Link& link, const EcuIdentRecord& ident) {
  recordings::SharePage(recordings::SharedPage::kRack);
  tolv::term::ClrScr();
  ui::HideCursor();
  // The rule goes on row 23 and the line feed on the last row scrolls it up
  // to row 22, so the command line stands on row 24 as on the live page.
  tolv::term::GotoXY(1, 21);
  ui::WriteDoubleRule();
  static const std::string command_line = text::Utf8ToCp866(" Команды: P=Параметры, ESC=Выход ");
  tolv::term::Write("\r\n" + command_line);
  tolv::term::Window(15, 7, 50, 13);
  ui::DrawFrame(RackPageTitle(ident), "", ui::ColourScheme().NormalAttr, ui::kFrameDouble);
  tolv::term::Window(20, 8, 45, 12);
  tolv::link::StLOG(link, kIrposLogSlot, kIrposAddress);
  StartLogReads();
  Rack.log_filled = false;
  Rack.status_filled = false;
  Rack.status_ticks = 0;
  Rack.status_tick = runtime::BiosTick();
}

// Whether a status answer with data has come within the last second.
bool StatusLive() {
  const uint8_t now = runtime::BiosTick();
  CountTicks(Rack.status_tick, now, &Rack.status_ticks);
  Rack.status_tick = now;
  return Rack.status_filled && Rack.status_ticks < kStaleTicks;
}

// One pass: the status block, then the log block, each with its own
// request. A failed request shows the last good values again; a log answer
// is shown once the next frame's echo has confirmed it; after a second
// without a status answer its fields are blank, and so are the log's after
// a second without a log answer.
void Refresh(tolv::link::Link& link, EcuRecords& records) {
  tolv::term::GotoXY(1, 1);
  if (ReadEcuStatus(link, records.EcuStatus)) {
    Rack.status_filled = true;
    Rack.status_ticks = 0;
  }
  // The status frame's echo settles the log answer of the pass before.
  SettleLog(link);
  if (ReadLog(link, records.LogBuffer, 16)) Rack.log_filled = true;
  const bool status = StatusLive();
  const bool log = !LogStale() && Rack.log_filled;
  // The pass's values reach the terminal together.
  const tolv::term::WholeRedraw whole;
  tolv::term::WriteLn("Time  =  " + Field(status, records.EcuStatus.OperatingTime() / 16.0, 10) +
                      " hr");
  tolv::term::WriteLn();
  tolv::term::WriteLn("SRPOS =  " + Field(status, records.EcuStatus.SrposRaw() / 16.0, 10) +
                      " cnts");
  tolv::term::WriteLn("IRPOS = " + Field(log, records.LogBuffer.Word(15) / 16.0, 11) + " cnts");
  // RPOS is signed, as on the live page.
  tolv::term::Write(
      "RPOS  = " + Field(log, static_cast<int16_t>(records.LogBuffer.Word(9)) / 256.0, 11) + " mm");
}

}  // namespace

std::string RackPageTitle(const EcuIdentRecord& ident) {
  return "K5-TR V" + std::to_string(ident.IdentWord3()) + "/" +
         std::to_string(ident.VersionMajor()) + "." + std::to_string(ident.IdentWord2()) + "." +
         std::to_string(ident.VersionMinor());
}

uint8_t RackPage(tolv::link::Link& link, EcuRecords& records) {
  const runtime::Doing doing("showing the rack position page");
  SetUp(link, records.EcuIdent);
  do {
    Refresh(link, records);
  } while (!tolv::term::KeyPressed() && !runtime::EndRequested());
  if (runtime::EndRequested()) return 0;
  // An extended key is 0 here, which builds the live page again; its scan
  // code is then the live page's next command, as the PC's key reader gives
  // it in two reads (F10, 44 hex, is D and opens this page again).
  const tolv::term::Key key = tolv::term::ReadKey();
  tolv::term::ScanCodeNext(key);
  return ui::UpperCaseAscii(key.ch);
}

}  // namespace app
