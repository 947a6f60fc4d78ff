#include "app/fault_page.h"

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "app/fault_catalogue.h"
#include "app/records.h"
#include "app/session_events.h"
#include "app/share_stream.h"
#include "link/line_counts.h"
#include "link/requests.h"
#include "platform/console.h"
#include "platform/cp866.h"
#include "platform/exit.h"
#include "platform/keyboard.h"
#include "platform/real_format.h"
#include "platform/recording.h"
#include "platform/trace.h"
#include "text/text.h"
#include "ui/message_box.h"
#include "ui/pick_list.h"
#include "ui/screen.h"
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
// Fault reads for one list, at most, when they keep disagreeing.
constexpr int kMostFaultReads = 5;

struct FaultListEntry {
  uint16_t FaultNumber;
  std::string Text;  // code in 3 columns, 3 spaces (the mark in the middle), the name
};

std::array<FaultListEntry, 16> FaultList;
int FaultListCount = 0;
ui::ListPosition ListAt;  // TopIndex and CurrentIndex, kept between calls of the list
bool FaultToneOn = true;

// The page's texts, converted once.
struct Texts {
  std::string heading = platform::Utf8ToCp866("  Режим тестирования ошибок") + std::string(35, ' ');
  std::string legend = platform::Utf8ToCp866("         *  Обозначает исправленную ошибку    ");
  std::string command_line = platform::Utf8ToCp866(" ENTER, ESC=Выход, F8=Все стереть");
  ui::ListFrame list_frame{ui::kFrameDouble, platform::Utf8ToCp866("Выборка ошибок  "),
                           platform::Utf8ToCp866("ENTER, ESC=Выход, F8=Все стереть")};
  std::string none_title = platform::Utf8ToCp866(" Сообщение:      ");
  std::string none_footer = " ENTER / ESC ";
  std::string none_text = platform::Utf8ToCp866(" Ошибки отсутствуют      ");
  std::string detail_title = platform::Utf8ToCp866("Выбранные ошибки ");
  std::string detail_footer = platform::Utf8ToCp866("ENTER, S=ТОН Да/Нет");
  std::string code_label = platform::Utf8ToCp866(" Код:  ");
  std::string bit_label = platform::Utf8ToCp866("Бит#");
  std::string description_label = platform::Utf8ToCp866(" Описание:        ");
  std::string cause_label = platform::Utf8ToCp866(" Возможная причина:");
  std::string state_label = platform::Utf8ToCp866("Текущая ошибка     ");
  std::string active = platform::Utf8ToCp866(" актив ");
  std::string inactive = platform::Utf8ToCp866("не предусмотрен");
  std::string confirm_title = platform::Utf8ToCp866("**ВНИМАНИЕ**");
  std::string confirm_footer = platform::Utf8ToCp866("Подтвердите вводом\"J\"   ");
  std::string confirm_text = platform::Utf8ToCp866("Вы действительно хотите стереть все ошибки?");
};

const Texts& T() {
  static const Texts texts;
  return texts;
}

std::string EntryText(int fault) {
  const FaultEntry& entry = FaultCatalogue(fault);
  std::string s = platform::FormatInt(entry.Code, 3) + "   " + text::FitText(entry.Name, 9);
  return s.substr(0, 12);
}

void DrawBackground() {
  platform::ClrScr();
  platform::WriteLn(T().heading);
  platform::WriteLn();
  platform::WriteLn(T().legend);
  platform::GotoXY(1, 20);  // screen row 22
  ui::WriteDoubleRule();
  platform::Write("\r\n" + T().command_line);
}

// Reads the fault memory until two reads in a row agree: one wrong bit names
// a wrong part, and two or three bit errors can pass the 8-bit sum. Each read
// is repeated until it is answered; a read that does not agree with the one
// before counts as failed. After kMostFaultReads the last one stands, and the
// trace says so. A read answered 09 09 stores nothing and so agrees with the
// bits as they stand. False when the program is to end meanwhile.
bool ReadFaultsTwice() {
  tolv::link::FaultBitmap previous{};
  for (int reads = 1;; ++reads) {
    while (!tolv::link::FNRq131(tolv::link::FaultBits)) {
      if (platform::EndRequested()) return false;
    }
    if (reads > 1 && tolv::link::FaultBits == previous) return true;
    if (reads > 1) tolv::link::RecountAsFailed();
    if (reads == kMostFaultReads) {
      platform::TraceComment(
          "# fault reads " + platform::RecordingSeconds(platform::RecordingTime()) + " " +
          std::to_string(reads) + " read, no two in a row agreed: the last stands");
      return true;
    }
    previous = tolv::link::FaultBits;
  }
}

// Whether fault n reads clear twice in a row, afresh from the ECU.
bool ReadClearTwice(int n) {
  return !tolv::link::TestFault(n) && !tolv::link::TestFault(n);
}

}  // namespace

void BuildFaultList() {
  if (!ReadFaultsTwice()) return;
  DrawBackground();
  FaultListCount = 0;
  const int list_size = static_cast<int>(FaultList.size());
  for (int n = 0; n < FaultCount && FaultListCount < list_size; ++n) {
    if (tolv::link::FaultBitSet(tolv::link::FaultBits, n)) {
      FaultList[FaultListCount].FaultNumber = static_cast<uint16_t>(n);
      FaultList[FaultListCount].Text = EntryText(n);
      ++FaultListCount;
    }
  }
  // The report has every fault stored, the list its first 16.
  std::vector<uint16_t> stored;
  for (int n = 0; n < FaultCount; ++n) {
    if (tolv::link::FaultBitSet(tolv::link::FaultBits, n))
      stored.push_back(static_cast<uint16_t>(n));
  }
  NoteFaultReading(stored);
  ShareFaultList(stored);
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
  for (const std::string& line : WrappedLines(std::move(s), platform::WindowWidth() - 3)) {
    platform::WriteLn(line);
  }
}

namespace {

void ShowFaultState(bool active) {
  platform::GotoXY(33, 6);
  if (active) {
    platform::SetTextAttr(ui::ColourScheme.AlertAttr);
    if (FaultToneOn) {
      platform::Sound(kToneHz);
      platform::Delay(kToneMs);
      platform::NoSound();
    }
    platform::Write(T().active);
    platform::SetTextAttr(ui::ColourScheme.NormalAttr);
    platform::Write(std::string(15 - T().active.size(), ' '));
  } else {
    platform::SetTextAttr(ui::ColourScheme.NormalAttr);
    platform::Write(T().inactive);
  }
  platform::SetTextAttr(ui::ColourScheme.NormalAttr);
}

// Watches fault entry e while asking the ECU to clear it; returns the key
// that ended the watch (ENTER or ESC).
uint8_t FaultDetailWindow(int e) {
  FaultListEntry& item = FaultList[e - 1];
  const FaultEntry& entry = FaultCatalogue(item.FaultNumber);
  SharePage(SharedPage::kWatch);
  ui::OpenWindow(20, 12, 53, 6);
  ui::DrawFrame(T().detail_title + platform::FormatInt(entry.Code, 3), T().detail_footer,
                ui::ColourScheme.ListAttr, ui::kFrameSingle);
  platform::WriteLn(T().code_label + item.Text + "   (" + T().bit_label +
                    std::to_string(item.FaultNumber) + ")");
  platform::WriteLn(T().description_label + entry.Description);
  WriteWrapped(T().cause_label + entry.Cause);
  platform::WriteLn();
  platform::GotoXY(12, 6);
  platform::Write(T().state_label);
  uint8_t key = kNoKey;
  // A fault is marked cleared only when two passes in a row read it clear.
  bool clear_before = false;
  do {
    ShowFaultState(tolv::link::TestFault(item.FaultNumber));
    tolv::link::ResFail(static_cast<int16_t>(item.FaultNumber));
    platform::Delay(kClearDelayMs);
    const bool clear = !tolv::link::TestFault(item.FaultNumber);
    item.Text[kMarkPosition] = clear && clear_before ? FixedMark : ' ';
    clear_before = clear;
    key = kNoKey;
    // A key in the buffer, or the scan code asked for in the pass before. An
    // ESC typed in this pass is decided first, so that it ends the watch now
    // and no further clear request goes out.
    platform::SettleKeys();
    if (platform::KeyPressed()) {
      const platform::Key read = platform::ReadKey();
      // An extended key is 0 in this pass and its scan code a character in
      // the next, as the PC's key reader gives it in two reads.
      platform::ScanCodeNext(read);
      key = read.ch;
      if (text::UpperCaseAscii(key) == 'S') FaultToneOn = !FaultToneOn;
    }
  } while (key != kEnter && key != platform::kEsc && !platform::EndRequested());
  NoteWatch(item.FaultNumber, item.Text[kMarkPosition] == FixedMark);
  ShareWatch(item.FaultNumber, item.Text[kMarkPosition] == FixedMark);
  ui::CloseWindow();
  SharePage(SharedPage::kFaults);
  for (int i = 0; i < FaultListCount; ++i) {
    FaultList[i].Text[kMarkPosition] = ReadClearTwice(FaultList[i].FaultNumber) ? FixedMark : ' ';
  }
  return key;
}

// The texts of the listed entries, as the list shows them.
std::vector<std::string> ListedTexts() {
  std::vector<std::string> texts;
  texts.reserve(static_cast<size_t>(FaultListCount));
  for (int i = 0; i < FaultListCount; ++i) texts.push_back(FaultList[i].Text);
  return texts;
}

void ConfirmClearAll() {
  const platform::Key key = ui::MessageBox(10, 10, ui::ColourScheme.AlertAttr, T().confirm_title,
                                           T().confirm_footer, T().confirm_text);
  // Only a capital J confirms; an extended key goes whole.
  if (key.ch != 'J' || platform::EndRequested()) return;
  NoteClearAll();
  ShareClearAll();
  tolv::link::FaultBits.fill(0);
  tolv::link::ResFail(-1);
  platform::Delay(kClearDelayMs);
}

// The list until a key asks for the page to be built again (false) or to
// be left (true).
bool ShowList() {
  for (;;) {
    const std::vector<std::string> texts = ListedTexts();
    const ui::ListGeometry at{5, 7, 18, static_cast<uint8_t>((FaultListCount + 1) / 2), 2};
    const platform::Key key = ui::PickList(at, T().list_frame, texts, ListAt, ui::kKeepOnScreen);
    if (platform::EndRequested()) return true;
    if (key.ch == kEnter) {
      if (FaultDetailWindow(ListAt.current) == platform::kEsc || platform::EndRequested())
        return true;
    } else if (key.ch == 0) {
      if (key.scan == platform::scan::kF8) ConfirmClearAll();
      return false;
    } else if (key.ch == platform::kEsc) {
      return true;
    }
  }
}

}  // namespace

void FaultPage() {
  const platform::Doing doing("showing the fault memory");
  SharePage(SharedPage::kFaults);
  while (!platform::EndRequested()) {
    BuildFaultList();
    if (platform::EndRequested()) return;
    ListAt = {1, 1};
    if (FaultListCount == 0) {
      // Any other key, an extended one whole, reads the fault memory again.
      if (ui::MessageBox(10, 7, ui::ColourScheme.BoxAttr, T().none_title, T().none_footer,
                         T().none_text)
                  .ch == platform::kEsc ||
          platform::EndRequested()) {
        return;
      }
      continue;
    }
    if (ShowList()) return;
  }
}

}  // namespace app
