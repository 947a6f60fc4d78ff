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
  platform::Key held_key{};
};
LivePageState Page;

const std::string& CommandLine() {
  static const std::string text = platform::Utf8ToCp866(" Команды: F=Тест ошибок, ESC=Вых. ");
  return text;
}

// Window coordinates of the page: columns 1-80, rows 3-24.
void GotoScreen(int column, int row) {
  platform::GotoXY(column, row - 2);
}

std::string RightAligned(const std::string& s, size_t width) {
  return s.size() >= width ? s : std::string(width - s.size(), ' ') + s;
}

void ShowOperatingTime(const EcuStatusRecord& status) {
  GotoScreen(60, 22);
  static const std::string hours = platform::Utf8ToCp866(kHoursUnit);
  platform::Write(OperatingHoursText(status) + hours);
}

// The value fields written blank, spaces over their widths, shown whole.
void BlankValues() {
  const platform::WholeRedraw whole;
  GotoScreen(52, 4);
  platform::Write(std::string(Page.shown_width[1], ' '));
  for (int k = 2; k <= ParamRowCount; ++k) {
    GotoScreen(51, k + 3);
    platform::Write(std::string(1 + Page.shown_width[static_cast<size_t>(k)], ' '));
  }
  Page.values_blank = true;
  ShareBlank();
}

// ESC asks for the end even on a line where every read fails; any other key
// is held for the next good reply.
void EndOnEsc() {
  if (Page.key_held || !platform::KeyPressed()) return;
  Page.held_key = platform::ReadKey();
  Page.key_held = true;
  if (Page.held_key.ch != platform::kEsc) return;
  Page.key_held = false;
  platform::RequestEnd(0);
}

// The key that ends the polling: the one held, or the next one.
platform::Key TakeKey() {
  if (!Page.key_held) return platform::ReadKey();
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
    if (platform::EndRequested()) return;
  }
  RecordLiveValues(records.LogBuffer, records.EcuStatus);
}

void BuildPage(tolv::link::Link& link, EcuRecords& records) {
  SharePage(SharedPage::kLive);
  platform::Window(1, 3, 80, 24);
  platform::ClrScr();
  GotoScreen(1, 4);
  for (int k = 1; k <= ParamRowCount; ++k) {
    const ParamEntry& row = ParamRow(k);
    platform::Write((row.Name + std::string(11, ' ')).substr(0, 11));
    platform::Write(RightAligned(row.Description, 24));
    platform::Write(std::string(25, ' '));
    platform::WriteLn(row.Unit);
  }
  GotoScreen(1, 22);
  ui::WriteDoubleRule();
  platform::Write("\r\n" + CommandLine());
  ui::OpenWindow(60, 22, 15, 1);
  ui::DrawFrame(platform::Utf8ToCp866(kOperatingTimeTitle), "", ui::ColourScheme().NormalAttr,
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
  const platform::WholeRedraw whole;
  GotoScreen(52, 4);
  const std::string counter = CounterText(log);
  Page.shown_width[1] = counter.size();
  platform::Write(counter);
  for (int k = 2; k <= ParamRowCount; ++k) {
    GotoScreen(51, k + 3);
    const std::string value = ValueText(k, log);
    Page.shown_width[static_cast<size_t>(k)] = value.size();
    platform::Write(" " + value);
  }
  Page.values_blank = false;
}

// Until a key waits, or the end is asked for.
void PollUntilKey(tolv::link::Link& link, EcuRecords& records) {
  do {
    ReadLogUntilAnswered(link, records);
    if (platform::EndRequested()) return;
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
  } while (!Page.key_held && !platform::KeyPressed() && !platform::EndRequested());
}

}  // namespace

std::string CounterText(const LogBufferRecord& log) {
  return platform::FormatReal(log.Word(0) * TickSeconds, 8, 3);
}

std::string ValueText(int k, const LogBufferRecord& log) {
  const platform::Doing doing("formatting a value");
  const ParamEntry& row = ParamRow(k);
  return FormatValue(DecodeValue(log.Word(k - 1), row.Size, row.Signed, row.Shift), row.Shift);
}

std::string OperatingHoursText(const EcuStatusRecord& status) {
  const platform::Doing doing("formatting the operating time");
  if (!status.filled) return std::string(9, ' ');
  return platform::FormatReal(status.OperatingTime() / 16.0, 9, 1);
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
  const platform::Doing doing("showing the live page");
  bool scan_code_next = false;  // the last key asked for its scan code as the next
  while (!platform::EndRequested()) {
    BuildPage(link, records);
    PollUntilKey(link, records);
    if (platform::EndRequested()) return;
    // An extended key is 0 here, which builds the page again; its scan code
    // is the next pass's command, as the PC's key reader gives it in two
    // reads: F10 (44 hex) then opens the rack page as D does, Alt+] (1B hex)
    // ends the program as ESC does. The two reads are one key press: one mark.
    const bool second_half = scan_code_next;
    const platform::Key key = TakeKey();
    if (platform::EndRequested()) return;
    platform::ScanCodeNext(key);
    scan_code_next = key.ch == 0 && key.scan != 0;
    uint8_t command = text::UpperCaseAscii(key.ch);
    if (command == platform::kEsc) {
      platform::RequestEnd(0);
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
      MarkLiveValues(command, command == 0 ? key.scan : uint8_t{0});
    }
    if (command == platform::kEsc) platform::RequestEnd(0);
  }
}

}  // namespace app
