#include "app/fault_page.h"

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "app/fault_catalogue.h"
#include "app/fault_reads.h"
#include "app/live_page.h"
#include "app/records.h"
#include "link/line_counts.h"
#include "link/requests.h"
#include "recordings/recording.h"
#include "recordings/session_events.h"
#include "recordings/share_stream.h"
#include "recordings/trace.h"
#include "runtime/clock.h"
#include "runtime/exit.h"
#include "term/console.h"
#include "term/keyboard.h"
#include "text/cp866.h"
#include "text/real_format.h"
#include "ui/message_box.h"
#include "ui/pick_list.h"
#include "ui/screen.h"
#include "ui/text.h"
#include "ui/windows.h"

namespace app {
namespace {

constexpr uint8_t kEnter = 0x0D;
constexpr uint8_t kNoKey = 0xFF;
constexpr size_t kMarkPosition = 4;  // column 5 of an entry's text
constexpr char FixedMark = '*';
constexpr int kClearDelayMs = 200;  // the wait after each clear request
constexpr int kToneHz = 1000;       // the tone of a fault still active
constexpr int kToneMs = 100;

struct FaultListEntry {
  uint16_t FaultNumber;
  std::string Text;  // code in 3 columns, 3 spaces (the mark in the middle), the name
};

// The pages' own state: written by the list's build, the list (its
// position) and the watch (the marks, the tone).
struct FaultPagesState {
  std::array<FaultListEntry, 16> FaultList;
  int FaultListCount = 0;
  ui::ListPosition ListAt;  // TopIndex and CurrentIndex, kept between calls of the list
  bool FaultToneOn = true;
};
FaultPagesState Pages;

// The page's texts, converted once.
struct Texts {
  std::string heading = text::Utf8ToCp866("  Режим тестирования ошибок") + std::string(35, ' ');
  std::string legend = text::Utf8ToCp866("         *  Обозначает исправленную ошибку    ");
  std::string command_line = text::Utf8ToCp866(" ENTER, ESC=Выход, F8=Все стереть");
  ui::ListFrame list_frame{ui::kFrameDouble, text::Utf8ToCp866("Выборка ошибок  "),
                           text::Utf8ToCp866("ENTER, ESC=Выход, F8=Все стереть")};
  std::string none_title = text::Utf8ToCp866(" Сообщение:      ");
  std::string none_footer = " ENTER / ESC ";
  std::string none_text = text::Utf8ToCp866(" Ошибки отсутствуют      ");
  std::string detail_title = text::Utf8ToCp866("Выбранные ошибки ");
  std::string detail_footer = text::Utf8ToCp866("ENTER, S=ТОН Да/Нет");
  std::string code_label = text::Utf8ToCp866(" Код:  ");
  std::string bit_label = text::Utf8ToCp866("Бит#");
  std::string description_label = text::Utf8ToCp866(" Описание:        ");
  std::string cause_label = text::Utf8ToCp866(" Возможная причина:");
  std::string state_label = text::Utf8ToCp866("Текущая ошибка     ");
  std::string active = text::Utf8ToCp866(" актив ");
  std::string inactive = text::Utf8ToCp866("не предусмотрен");
  std::string confirm_title = text::Utf8ToCp866("**ВНИМАНИЕ**");
  std::string confirm_footer = text::Utf8ToCp866("Подтвердите вводом\"J\"   ");
  std::string confirm_text = text::Utf8ToCp866("Вы действительно хотите стереть все ошибки?");
};

const Texts& T() {
  static const Texts texts;
  return texts;
}

std::string EntryText(int fault) {
  const FaultEntry& entry = FaultCatalogue(fault);
  std::string s = text::FormatInt(entry.Code, 3) + "   " + ui::FitText(entry.Name, 9);
  return s.substr(0, 12);
}

void DrawBackground() {
  tolv::term::ClrScr();
  tolv::term::WriteLn(T().heading);
  tolv::term::WriteLn();
  tolv::term::WriteLn(T().legend);
  tolv::term::GotoXY(1, 20);  // screen row 22
  ui::WriteDoubleRule();
  tolv::term::Write("\r\n" + T().command_line);
}

// A fault read that brought data, or false: refused, or answered 09 09.
bool ReadFaultsWithData(tolv::link::Link& link, tolv::link::FaultBitmap* bits) {
  return tolv::link::FNRq131(link, *bits) && tolv::link::AnsweredWithData(link);
}

// Whether ESC waits as the next key: it is taken. Any other key waits for
// the page, as it would behind a slow read.
bool EscTyped() {
  tolv::term::Key key{};
  if (!tolv::term::PeekBiosKey(&key) || key.ch != tolv::term::kEsc) return false;
  tolv::term::ReadKey();
  return true;
}

// The names of faults, for the trace: "178 MR_o, 53 N_RFI".
std::string FaultNames(const std::vector<uint16_t>& faults) {
  std::string names;
  for (uint16_t n : faults) {
    if (!names.empty()) names += ", ";
    names += std::to_string(FaultCatalogue(n).Code) + " " +
             text::Cp866ToUtf8(ui::TrimText(FaultCatalogue(n).Name));
  }
  return names;
}

// Reads the fault memory until the ECU has repeated itself (JudgeFaultReads:
// two reads in a row that agree, or five that never did), taking only reads
// that brought data: a read refused or answered 09 09 is asked again, as on
// a dead line. A read that does not agree with the one before is counted
// apart. Meanwhile the live page, when it stands under the page, blanks its
// values after a second without log data, and ESC leaves. False when no list
// was made (ESC, or the end asked for); else the verdict in *verdict.
bool ReadFaultList(tolv::link::Link& link, bool over_live_page, FaultListVerdict* verdict) {
  std::vector<tolv::link::FaultBitmap> reads;
  for (;;) {
    tolv::link::FaultBitmap bits{};
    if (ReadFaultsWithData(link, &bits)) {
      if (!reads.empty() && bits != reads.back()) tolv::link::CountFaultReadDisagreed();
      reads.push_back(bits);
      *verdict = JudgeFaultReads(reads);
      if (verdict->done) break;
      continue;
    }
    if (runtime::EndRequested()) return false;
    if (over_live_page) BlankLiveValuesWhenStale();
    // ESC between reads without data leaves; keys typed meanwhile otherwise
    // wait for the page, as they would behind a slow read.
    if (EscTyped()) {
      // The user leaves before the memory was read: the report says so.
      recordings::NoteFaultReading({}, false);
      return false;
    }
  }
  link.FaultBits = verdict->listed;
  if (!verdict->agreed) {
    recordings::TraceComment(
        "# fault reads " + recordings::RecordingSeconds(recordings::RecordingTime()) + " " +
        std::to_string(reads.size()) +
        " read, no two in a row agreed: listed those set in two or more" +
        (verdict->intermittent.empty() ? std::string()
                                       : "; intermittent: " + FaultNames(verdict->intermittent)));
  }
  return true;
}

// Whether fault n reads clear twice in a row, afresh from the ECU, with data.
bool ReadClearTwice(tolv::link::Link& link, int n) {
  return tolv::link::TestFault(link, n) == tolv::link::FaultRead::kClear &&
         tolv::link::TestFault(link, n) == tolv::link::FaultRead::kClear;
}

}  // namespace

bool BuildFaultList(tolv::link::Link& link, bool over_live_page) {
  FaultListVerdict verdict;
  if (!ReadFaultList(link, over_live_page, &verdict)) return false;
  DrawBackground();
  Pages.FaultListCount = 0;
  const int list_size = static_cast<int>(Pages.FaultList.size());
  for (int n = 0; n < FaultCount && Pages.FaultListCount < list_size; ++n) {
    if (tolv::link::FaultBitSet(link.FaultBits, n)) {
      Pages.FaultList[Pages.FaultListCount].FaultNumber = static_cast<uint16_t>(n);
      Pages.FaultList[Pages.FaultListCount].Text = EntryText(n);
      ++Pages.FaultListCount;
    }
  }
  // The report has every fault stored, the list its first 16.
  std::vector<uint16_t> stored;
  for (int n = 0; n < FaultCount; ++n) {
    if (tolv::link::FaultBitSet(link.FaultBits, n)) stored.push_back(static_cast<uint16_t>(n));
  }
  recordings::NoteFaultReading(stored, true, verdict.intermittent);
  recordings::ShareFaultList(stored);
  return true;
}

std::vector<std::string> WrappedLines(std::string s, int length) {
  constexpr size_t kIndent = 2;  // in front of every line after the first
  std::vector<std::string> lines;
  if (length < 1) return lines;
  const auto line = static_cast<size_t>(length);
  size_t text_from = 0;  // where the line's own text starts: after the indent
  while (!s.empty()) {
    // A line that only the indent would fill carries no text: nothing more.
    if (line <= text_from) break;
    size_t k = s.size();
    if (s.size() > line) {
      // The last space at or before the line's end, but not one of the indent:
      // a break there would write the indent alone, for ever.
      const size_t space = s.rfind(' ', line - 1);
      // A word longer than the line breaks hard at its end.
      k = space == std::string::npos || space < text_from ? line : space + 1;
    }
    lines.push_back(s.substr(0, k));
    s.erase(0, k);
    if (!s.empty()) s.insert(0, kIndent, ' ');
    text_from = kIndent;
  }
  return lines;
}

void WriteWrapped(std::string s) {
  for (const std::string& line : WrappedLines(std::move(s), tolv::term::WindowWidth() - 3)) {
    tolv::term::WriteLn(line);
  }
}

namespace {

// The state field: " актив " for a fault read set, "не предусмотрен" for
// one read clear, blank after a read that told nothing.
void ShowFaultState(tolv::link::FaultRead read) {
  tolv::term::GotoXY(33, 6);
  if (read == tolv::link::FaultRead::kNotRead) {
    tolv::term::SetTextAttr(ui::ColourScheme().NormalAttr);
    tolv::term::Write(std::string(15, ' '));
    return;
  }
  if (read == tolv::link::FaultRead::kSet) {
    tolv::term::SetTextAttr(ui::ColourScheme().AlertAttr);
    if (Pages.FaultToneOn) {
      tolv::term::Sound(kToneHz);
      tolv::term::Delay(kToneMs);
      tolv::term::NoSound();
    }
    tolv::term::Write(T().active);
    tolv::term::SetTextAttr(ui::ColourScheme().NormalAttr);
    tolv::term::Write(std::string(15 - T().active.size(), ' '));
  } else {
    tolv::term::SetTextAttr(ui::ColourScheme().NormalAttr);
    tolv::term::Write(T().inactive);
  }
  tolv::term::SetTextAttr(ui::ColourScheme().NormalAttr);
}

// Watches fault entry e while asking the ECU to clear it; returns the key
// that ended the watch (ENTER or ESC).
uint8_t FaultDetailWindow(tolv::link::Link& link, int e) {
  FaultListEntry& item = Pages.FaultList[e - 1];
  const FaultEntry& entry = FaultCatalogue(item.FaultNumber);
  recordings::SharePage(recordings::SharedPage::kWatch);
  ui::OpenWindow(20, 12, 53, 6);
  ui::DrawFrame(T().detail_title + text::FormatInt(entry.Code, 3), T().detail_footer,
                ui::ColourScheme().ListAttr, ui::kFrameSingle);
  tolv::term::WriteLn(T().code_label + item.Text + "   (" + T().bit_label +
                      std::to_string(item.FaultNumber) + ")");
  tolv::term::WriteLn(T().description_label + entry.Description);
  WriteWrapped(T().cause_label + entry.Cause);
  tolv::term::WriteLn();
  tolv::term::GotoXY(12, 6);
  tolv::term::Write(T().state_label);
  uint8_t key = kNoKey;
  // Every read of the watch counts for its mark (ClearWatch).
  ClearWatch watch;
  const auto look = [&link, &watch, &item] {
    const tolv::link::FaultRead r = tolv::link::TestFault(link, item.FaultNumber);
    NoteWatchRead(watch, r, runtime::ConsoleNowNs());
    return r;
  };
  do {
    ShowFaultState(look());
    tolv::link::ResFail(link, static_cast<int16_t>(item.FaultNumber));
    tolv::term::Delay(kClearDelayMs);
    look();
    key = kNoKey;
    // A key in the buffer, or the scan code asked for in the pass before. An
    // ESC typed in this pass is decided first, so that it ends the watch now
    // and no further clear request goes out.
    tolv::term::SettleKeys();
    if (tolv::term::KeyPressed()) {
      const tolv::term::Key read = tolv::term::ReadKey();
      // An extended key is 0 in this pass and its scan code a character in
      // the next, as the PC's key reader gives it in two reads.
      tolv::term::ScanCodeNext(read);
      key = read.ch;
      if (ui::UpperCaseAscii(key) == 'S') Pages.FaultToneOn = !Pages.FaultToneOn;
    }
  } while (key != kEnter && key != tolv::term::kEsc && !runtime::EndRequested());
  ui::CloseWindow();
  // Every entry's mark from two fresh reads with data; the watched fault's
  // also from its watch.
  bool watched_clear = false;
  for (int i = 0; i < Pages.FaultListCount; ++i) {
    const bool clear = ReadClearTwice(link, Pages.FaultList[i].FaultNumber);
    if (i == e - 1) watched_clear = clear && StayedCleared(watch);
    Pages.FaultList[i].Text[kMarkPosition] = (i == e - 1 ? watched_clear : clear) ? FixedMark : ' ';
  }
  recordings::NoteWatch(item.FaultNumber, watched_clear, watch.set_again);
  recordings::ShareWatch(item.FaultNumber, watched_clear);
  SharePage(recordings::SharedPage::kFaults);
  return key;
}

// The texts of the listed entries, as the list shows them.
std::vector<std::string> ListedTexts() {
  std::vector<std::string> texts;
  texts.reserve(static_cast<size_t>(Pages.FaultListCount));
  for (int i = 0; i < Pages.FaultListCount; ++i) texts.push_back(Pages.FaultList[i].Text);
  return texts;
}

void ConfirmClearAll(tolv::link::Link& link) {
  const tolv::term::Key key =
      ui::MessageBox(10, 10, ui::ColourScheme().AlertAttr, T().confirm_title, T().confirm_footer,
                     T().confirm_text);
  // Only a capital J confirms; an extended key goes whole.
  if (key.ch != 'J' || runtime::EndRequested()) return;
  recordings::NoteClearAll();
  recordings::ShareClearAll();
  tolv::link::ForgetFaults(link);
  tolv::link::ResFail(link, -1);
  tolv::term::Delay(kClearDelayMs);
}

// The list until a key asks for the page to be built again (false) or to
// be left (true).
bool ShowList(tolv::link::Link& link) {
  for (;;) {
    const std::vector<std::string> texts = ListedTexts();
    const ui::ListGeometry at{5, 7, 18, static_cast<uint8_t>((Pages.FaultListCount + 1) / 2), 2};
    const tolv::term::Key key =
        ui::PickList(at, T().list_frame, texts, Pages.ListAt, ui::kKeepOnScreen);
    if (runtime::EndRequested()) return true;
    if (key.ch == kEnter) {
      if (FaultDetailWindow(link, Pages.ListAt.current) == tolv::term::kEsc ||
          runtime::EndRequested())
        return true;
    } else if (key.ch == 0) {
      if (key.scan == tolv::term::scan::kF8) ConfirmClearAll(link);
      return false;
    } else if (key.ch == tolv::term::kEsc) {
      return true;
    }
  }
}

}  // namespace

void FaultPage(tolv::link::Link& link) {
  const runtime::Doing doing("showing the fault memory");
  recordings::SharePage(recordings::SharedPage::kFaults);
  // The live page stands under the page until its first list is drawn.
  bool over_live_page = true;
  while (!runtime::EndRequested()) {
    if (!BuildFaultList(link, over_live_page)) return;
    over_live_page = false;
    Pages.ListAt = {1, 1};
    if (Pages.FaultListCount == 0) {
      // Any other key, an extended one whole, reads the fault memory again.
      if (ui::MessageBox(10, 7, ui::ColourScheme().BoxAttr, T().none_title, T().none_footer,
                         T().none_text)
                  .ch == tolv::term::kEsc ||
          runtime::EndRequested()) {
        return;
      }
      continue;
    }
    if (ShowList(link)) return;
  }
}

}  // namespace app
