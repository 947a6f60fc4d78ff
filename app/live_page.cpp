#include "app/live_page.h"

#include <array>

#include "app/connect.h"
#include "app/decode.h"
#include "app/fault_page.h"
#include "app/log_reads.h"
#include "app/param_catalogue.h"
#include "app/rack_page.h"
#include "app/records.h"
#include "link/requests.h"
#include "recordings/live_csv.h"
#include "recordings/share_stream.h"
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

// The log slot the page points at row 15's ECU address (kRow15Address).
constexpr uint8_t kRow15LogSlot = 0xFF;

// The page's own state: written by the page's build, its polling and its
// key reads (and blanked by BlankLiveValuesWhenStale for the fault pages).
struct LivePageState {
  double elapsed_time = 0;
  double last_redraw = 0;
  uint16_t last_counter = 0;
  // The values stand blank: no log data for a second. The next answer is
  // written at once.
  bool values_blank = false;
  // The width of the text each row's value field holds (row 1: the counter).
  std::array<size_t, 16> shown_width{};
  // A key read between failed reads that is not ESC: it waits for the next
  // good reply, then does what it does.
  bool key_held = false;
  tolv::term::Key held_key{};
};
LivePageState Page;

const std::string& CommandLine() {
  static const std::string text = text::Utf8ToCp866(" Команды: F=Тест ошибок, ESC=Вых. ");
  return text;
}

// Window coordinates of the page: columns 1-80, rows 3-24.
void GotoScreen(int column, int row) {
  tolv::term::GotoXY(column, row - 2);
}

std::string RightAligned(const std::string& s, size_t width) {
  return s.size() >= width ? s : std::string(width - s.size(), ' ') + s;
}

void ShowOperatingTime(const EcuStatusRecord& status) {
  GotoScreen(60, 22);
  static const std::string hours = text::Utf8ToCp866(kHoursUnit);
  tolv::term::Write(OperatingHoursText(status) + hours);
}

// The value fields written blank, spaces over their widths, shown whole.
void BlankValues() {
  const tolv::term::WholeRedraw whole;
  GotoScreen(52, 4);
  tolv::term::Write(std::string(Page.shown_width[1], ' '));
  for (int k = 2; k <= ParamRowCount; ++k) {
    GotoScreen(51, k + 3);
    tolv::term::Write(std::string(1 + Page.shown_width[static_cast<size_t>(k)], ' '));
  }
  Page.values_blank = true;
  recordings::ShareBlank();
}

// ESC asks for the end even on a line where every read fails; any other key
// is held for the next good reply.
void EndOnEsc() {
  if (Page.key_held || !tolv::term::KeyPressed()) return;
  Page.held_key = tolv::term::ReadKey();
  Page.key_held = true;
  if (Page.held_key.ch != tolv::term::kEsc) return;
  Page.key_held = false;
  runtime::RequestEnd(0);
}

// The key that ends the polling: the one held, or the next one.
tolv::term::Key TakeKey() {
  if (!Page.key_held) return tolv::term::ReadKey();
  Page.key_held = false;
  return Page.held_key;
}

// Reads the log until an answer with data is confirmed, or the end is asked
// for; between failed reads, the values go blank once there has been none
// for a second, and ESC is looked for.
void ReadLogUntilAnswered(tolv::link::Link& link, EcuRecords& records) {
  while (!ReadLog(link, records.LogBuffer, ParamRowCount)) {
    if (!Page.values_blank && LogStale()) BlankValues();
    EndOnEsc();
    if (runtime::EndRequested()) return;
  }
  recordings::RecordLiveValues(records.LogBuffer, records.EcuStatus);
}

void BuildPage(tolv::link::Link& link, EcuRecords& records) {
  recordings::SharePage(recordings::SharedPage::kLive);
  tolv::term::Window(1, 3, 80, 24);
  tolv::term::ClrScr();
  GotoScreen(1, 4);
  for (int k = 1; k <= ParamRowCount; ++k) {
    const ParamEntry& row = ParamRow(k);
    tolv::term::Write((row.Name + std::string(11, ' ')).substr(0, 11));
    tolv::term::Write(RightAligned(row.Description, 24));
    tolv::term::Write(std::string(25, ' '));
    tolv::term::WriteLn(row.Unit);
  }
  GotoScreen(1, 22);
  ui::WriteDoubleRule();
  tolv::term::Write("\r\n" + CommandLine());
  ui::OpenWindow(60, 22, 15, 1);
  ui::DrawFrame(text::Utf8ToCp866(kOperatingTimeTitle), "", ui::ColourScheme().NormalAttr,
                ui::kFrameDouble);
  ui::DropWindow();
  ShowOperatingTime(records.EcuStatus);
  Page.elapsed_time = 0;
  Page.last_redraw = 0;
  Page.values_blank = false;
  Page.shown_width.fill(8);
  tolv::link::StLOG(link, kRow15LogSlot, kRow15Address);
  StartLogReads();
  ReadLogUntilAnswered(link, records);
  Page.last_counter = records.LogBuffer.Word(0);
}

// The values of one answer, shown whole: the terminal never shows one
// answer's time beside another's values.
void RedrawValues(const LogBufferRecord& log) {
  const tolv::term::WholeRedraw whole;
  GotoScreen(52, 4);
  const std::string counter = CounterText(log);
  Page.shown_width[1] = counter.size();
  tolv::term::Write(counter);
  for (int k = 2; k <= ParamRowCount; ++k) {
    GotoScreen(51, k + 3);
    const std::string value = ValueText(k, log);
    Page.shown_width[static_cast<size_t>(k)] = value.size();
    tolv::term::Write(" " + value);
  }
  Page.values_blank = false;
}

// Until a key waits, or the end is asked for.
void PollUntilKey(tolv::link::Link& link, EcuRecords& records) {
  do {
    ReadLogUntilAnswered(link, records);
    if (runtime::EndRequested()) return;
    bool restarted = false;
    uint16_t steps = CounterSteps(Page.last_counter, records.LogBuffer.Word(0), &restarted);
    if (restarted) {
      ReadEcuStatus(link, records.EcuStatus);
      // Its echo settles the log answer held, which the next read gives.
      SettleLog(link);
      ShowOperatingTime(records.EcuStatus);
    }
    Page.elapsed_time += steps * TickSeconds;
    Page.last_counter = records.LogBuffer.Word(0);
    // After blank fields the first answer is written at once.
    if (Page.elapsed_time - Page.last_redraw > RedrawInterval || Page.values_blank) {
      Page.last_redraw = Page.elapsed_time;
      RedrawValues(records.LogBuffer);
    }
  } while (!Page.key_held && !tolv::term::KeyPressed() && !runtime::EndRequested());
}

}  // namespace

std::string CounterText(const LogBufferRecord& log) {
  return text::FormatReal(log.Word(0) * TickSeconds, 8, 3);
}

std::string ValueText(int k, const LogBufferRecord& log) {
  const runtime::Doing doing("formatting a value");
  const ParamEntry& row = ParamRow(k);
  return FormatValue(DecodeValue(log.Word(k - 1), row.Size, row.Signed, row.Shift), row.Shift);
}

std::string OperatingHoursText(const EcuStatusRecord& status) {
  const runtime::Doing doing("formatting the operating time");
  if (!status.filled) return std::string(9, ' ');
  return text::FormatReal(status.OperatingTime() / 16.0, 9, 1);
}

void BlankLiveValuesWhenStale() {
  if (!Page.values_blank && LogStale()) BlankValues();
}

uint16_t CounterSteps(uint16_t last, uint16_t now, bool* restarted) {
  auto steps = static_cast<uint16_t>(now - last);
  *restarted = now < last;
  if (*restarted) steps = static_cast<uint16_t>(steps + CounterPeriod);
  return steps;
}

void LivePage(tolv::link::Link& link, EcuRecords& records) {
  const runtime::Doing doing("showing the live page");
  bool scan_code_next = false;  // the last key asked for its scan code as the next
  while (!runtime::EndRequested()) {
    BuildPage(link, records);
    PollUntilKey(link, records);
    if (runtime::EndRequested()) return;
    // An extended key is 0 here, which builds the page again; its scan code
    // is the next pass's command, as the PC's key reader gives it in two
    // reads: F10 (44 hex) then opens the rack page as D does, Alt+] (1B hex)
    // ends the program as ESC does. The two reads are one key press: one mark.
    const bool second_half = scan_code_next;
    const tolv::term::Key key = TakeKey();
    if (runtime::EndRequested()) return;
    tolv::term::ScanCodeNext(key);
    scan_code_next = key.ch == 0 && key.scan != 0;
    uint8_t command = ui::UpperCaseAscii(key.ch);
    if (command == tolv::term::kEsc) {
      runtime::RequestEnd(0);
      return;
    }
    if (command == 'F') {
      FaultPage(link);
      command = 0;
    } else if (command == 'D') {
      // The key that ended the rack page is this page's next command.
      command = RackPage(link, records);
    } else if (!second_half) {
      // A key that rebuilds the page is also a mark in the recordings: the
      // mechanic's note of a moment to look at later.
      recordings::MarkLiveValues(command, command == 0 ? key.scan : uint8_t{0});
    }
    if (command == tolv::term::kEsc) runtime::RequestEnd(0);
  }
}

}  // namespace app
