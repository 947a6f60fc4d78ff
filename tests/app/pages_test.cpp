// The pages' own parts in the process, on the fake line and the virtual
// screen: the fault list's entries and their marks, the rack page's title
// and the baud rate text.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "app/connect.h"
#include "app/fault_catalogue.h"
#include "app/fault_page.h"
#include "app/rack_page.h"
#include "app/records.h"
#include "link/requests.h"
#include "link/serial_line.h"
#include "term/console.h"
#include "term/keyboard.h"
#include "tests/link/fake_line.h"
#include "text/real_format.h"
#include "ui/screen.h"

namespace app {
namespace {

using fake::Bytes;
using fake::State;
using tolv::term::KeyEvent;

const KeyEvent kEscKey{0x1B, tolv::term::scan::kEscape};
const KeyEvent kEnterKey{0x0D, tolv::term::scan::kEnter};
const KeyEvent kF10Key{0x00, tolv::term::scan::kF10};

const Bytes kReadFaults{0x09, 0x83, 0x00, 0x00, 0x00, 0x8C};

// The fault memory with the given faults set.
tolv::link::FaultBitmap Bitmap(const std::vector<int>& faults) {
  tolv::link::FaultBitmap bits{};
  for (int n : faults) bits[static_cast<size_t>(n / 8)] |= static_cast<uint8_t>(1 << (n % 8));
  return bits;
}

// The ECU's answer to the fault read: echo, then the bitmap.
Bytes FaultsAnswer(const tolv::link::FaultBitmap& bits) {
  return fake::Join(kReadFaults, fake::Answer(Bytes(bits.begin(), bits.end())));
}

// The fault list's two reads that agree.
std::vector<Bytes> ListAnswers(const tolv::link::FaultBitmap& bits) {
  return {FaultsAnswer(bits), FaultsAnswer(bits)};
}

// The answer to a clear request: its echo and the acknowledgement.
Bytes ClearAnswer(int fault) {
  const std::string frame = tolv::link::RequestFrame(0x83, 0x01, static_cast<uint8_t>(fault), 0x00);
  return fake::Join(fake::ToBytes(frame), {0x09, 0x09});
}

// A fault's entry as the list shows it: code, the mark between two spaces,
// the name cut to its field.
std::string Entry(int fault, char mark) {
  const FaultEntry& entry = FaultCatalogue(fault);
  std::string text = text::FormatInt(entry.Code, 3) + " " + mark + " " + entry.Name;
  text.resize(12, ' ');
  return text;
}

// Screen row y whole, 80 columns.
std::string Row(int y) {
  std::string row = fake::ScreenRow(y);
  row.resize(80, ' ');
  return row;
}

// The cells of the list's row `row` in its column `column` (1 or 2).
std::string ListCell(int column, int row) {
  return Row(7 + row - 1).substr(column == 1 ? 5 : 25, 12);
}

class FaultListTest : public fake::LinkTest {
 protected:
  void SetUp() override {
    fake::LinkTest::SetUp();
    tolv::term::SetBiosVideoMode(tolv::term::kModeColour);
    ui::InitWindowKit();
    tolv::term::Window(1, 3, 80, 24);
  }
  // Runs the fault pages with the keys given, all waiting from the start.
  void RunPage(std::initializer_list<KeyEvent> keys) {
    for (const KeyEvent& k : keys) ASSERT_TRUE(tolv::term::PushKey(k));
    FaultPage(fake::TheLink());
    EXPECT_EQ(tolv::term::KeysWaiting(), 0);
  }
};

struct ListCase {
  const char* name;
  std::vector<int> stored;
  std::vector<int> listed;  // down the first column, then the second
};

const ListCase kListCases[] = {
    // 14 and 15 have blank entries; 16, the seventeenth, is one too many.
    {"seventeen faults",
     {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16},
     {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
    {"the last bit, a blank entry", {127}, {127}},
    {"one in each end byte and one between", {64, 5, 127}, {5, 64, 127}},
    {"sixteen in the last two bytes",
     {112, 113, 114, 115, 116, 117, 118, 119, 120, 121, 122, 123, 124, 125, 126, 127},
     {112, 113, 114, 115, 116, 117, 118, 119, 120, 121, 122, 123, 124, 125, 126, 127}},
};

TEST_F(FaultListTest, ListsTheSixteenLowestFaultsBlankEntriesIncluded) {
  for (const ListCase& c : kListCases) {
    SCOPED_TRACE(c.name);
    for (const Bytes& a : ListAnswers(Bitmap(c.stored))) State().answers.push_back(a);
    RunPage({kEscKey});
    const int rows = (static_cast<int>(c.listed.size()) + 1) / 2;
    for (size_t i = 0; i < c.listed.size(); ++i) {
      SCOPED_TRACE("entry " + std::to_string(i + 1));
      const int column = static_cast<int>(i) / rows + 1;
      EXPECT_EQ(ListCell(column, static_cast<int>(i) % rows + 1), Entry(c.listed[i], ' '));
    }
    // The frame closes under the last row: nothing more is listed.
    EXPECT_EQ(Row(7 + rows).substr(3, 1), "\xC8");
  }
}

// How many clear requests for `fault` have gone out.
int ClearsSent(int fault) {
  const Bytes& sent = State().sent;
  const Bytes frame =
      fake::ToBytes(tolv::link::RequestFrame(0x83, 0x01, static_cast<uint8_t>(fault), 0x00));
  int n = 0;
  for (auto at = sent.begin();
       (at = std::search(at, sent.end(), frame.begin(), frame.end())) != sent.end(); ++at) {
    ++n;
  }
  return n;
}

// The answers of a watch of `fault` for `passes` passes: each pass's look,
// clear and look after it, the looks answered by `look` in turn (from 0).
void WatchAnswers(int fault, int passes, const std::function<Bytes(int look)>& look) {
  for (int pass = 0; pass < passes; ++pass) {
    State().answers.push_back(look(2 * pass));
    State().answers.push_back(ClearAnswer(fault));
    State().answers.push_back(look(2 * pass + 1));
  }
}

// Types `keys` once the watch of `fault` has sent its clear request
// `passes` times: its pass then ends on the first of them.
void TypeAfterPasses(int fault, int passes, std::vector<KeyEvent> keys) {
  State().on_now = [fault, passes, keys, typed = false]() mutable {
    if (typed || ClearsSent(fault) < passes) return;
    typed = true;
    for (const KeyEvent& k : keys) tolv::term::PushKey(k);
  };
}

// A fault that stays cleared gets its mark once it has read clear in three
// reads in a row or more covering the watch's last second (each pass takes
// the 200 ms after its clear request, and 100 ms of tone while the fault is
// set); the marks go with a rebuild.
TEST_F(FaultListTest, AFaultThatStaysClearedIsMarkedAndTheMarksGoWithARebuild) {
  const auto all = Bitmap({3, 9, 20});
  const auto twenty = Bitmap({20});
  State().answers = {FaultsAnswer(all), FaultsAnswer(all)};
  // The watch of fault 3: set at the first look, gone from the second on,
  // which reads clear at 0.3, 0.3, 0.5, ... 1.3 s: six passes.
  WatchAnswers(3, 6, [&](int look) { return FaultsAnswer(look == 0 ? all : Bitmap({9, 20})); });
  // The marks refreshed as the watch closes, a cleared one only when read
  // clear twice: 3 still gone, 9 gone too, 20 still set.
  for (int i = 0; i < 5; ++i) State().answers.push_back(FaultsAnswer(twenty));
  // F10 builds the list again: all are back.
  State().answers.push_back(FaultsAnswer(all));
  State().answers.push_back(FaultsAnswer(all));
  // The list as it stands when the rebuild reads the fault memory, before
  // the rebuild draws anything.
  const size_t rebuild_at = (2 + 6 * 3 + 5 + 1) * kReadFaults.size();
  std::string before_rebuild;
  TypeAfterPasses(3, 6, {kEnterKey, kF10Key, kEscKey});
  const auto type = State().on_now;
  State().on_now = [&, type] {
    type();
    if (State().sent.size() == rebuild_at && before_rebuild.empty()) {
      before_rebuild = ListCell(1, 1) + "|" + ListCell(1, 2) + "|" + ListCell(2, 1);
    }
  };
  RunPage({kEnterKey});
  State().on_now = nullptr;
  EXPECT_EQ(State().answers.size(), 0u);
  EXPECT_EQ(before_rebuild, Entry(3, '*') + "|" + Entry(9, '*') + "|" + Entry(20, ' '));
  const std::string after = ListCell(1, 1) + "|" + ListCell(1, 2) + "|" + ListCell(2, 1);
  EXPECT_EQ(after, Entry(3, ' ') + "|" + Entry(9, ' ') + "|" + Entry(20, ' '));
}

// The mark needs the fault clear to the watch's end: read clear with data
// in three reads in a row covering its last second, and never seen set again
// after it first read clear. Each case watches fault 3 (set at the first
// look) for six passes; as the watch closes it reads clear twice.
struct MarkCase {
  const char* name;
  int passes;
  std::vector<int> set_at;      // looks (from 0) that read the fault set
  std::vector<int> no_data_at;  // looks answered 09 09
  bool marked;
};

const MarkCase kMarkCases[] = {
    {"clear from the second look on, six passes", 6, {0}, {}, true},
    {"clear from the second look on, five passes: 0.8 s", 5, {0}, {}, false},
    {"set again once after it read clear", 6, {0, 4}, {}, false},
    {"set again at the last look", 6, {0, 11}, {}, false},
    {"reads without data break the row at the end", 6, {0}, {9}, false},
    {"a read without data early on, the row from 0.5 s: seven passes", 7, {0}, {2}, true},
    {"a read without data early on, six passes", 6, {0}, {2}, false},
    {"the last look without data", 6, {0}, {11}, false},
    {"never read set, clear from the start", 6, {}, {}, true},
};

TEST_F(FaultListTest, AWatchMarksAFaultOnlyWhenItStayedClearedToTheEnd) {
  const auto three = Bitmap({3});
  const Bytes no_data = fake::Join(kReadFaults, {0x09, 0x09});
  for (const MarkCase& c : kMarkCases) {
    SCOPED_TRACE(c.name);
    State().sent.clear();
    State().answers = {FaultsAnswer(three), FaultsAnswer(three)};
    WatchAnswers(3, c.passes, [&](int look) {
      if (std::count(c.no_data_at.begin(), c.no_data_at.end(), look) > 0) return no_data;
      const bool set = std::count(c.set_at.begin(), c.set_at.end(), look) > 0;
      return FaultsAnswer(set ? three : Bitmap({}));
    });
    State().answers.push_back(FaultsAnswer(Bitmap({})));
    State().answers.push_back(FaultsAnswer(Bitmap({})));
    TypeAfterPasses(3, c.passes, {kEnterKey, kEscKey});
    RunPage({kEnterKey});
    State().on_now = nullptr;
    EXPECT_EQ(State().answers.size(), 0u);
    EXPECT_EQ(ListCell(1, 1), Entry(3, c.marked ? '*' : ' '));
    State().answers.clear();
  }
}

// A fault read once clear and then set again (a bit error, or an ECU that
// set it again) is not marked: the mark needs two reads in a row.
TEST_F(FaultListTest, AFaultReadClearOnceIsNotMarked) {
  const auto three = Bitmap({3});
  State().answers = {FaultsAnswer(three), FaultsAnswer(three),
                     // The watch: one pass.
                     FaultsAnswer(three), ClearAnswer(3), FaultsAnswer(Bitmap({})),
                     // As the watch closes: clear, then set.
                     FaultsAnswer(Bitmap({})), FaultsAnswer(three)};
  // ESC in the list after the watch: nothing more is read.
  RunPage({kEnterKey, kEnterKey, kEscKey});
  EXPECT_EQ(State().answers.size(), 0u);
  EXPECT_EQ(ListCell(1, 1), Entry(3, ' '));
}

// The fault list rests on two reads in a row that agree: a read that
// disagrees with the one before is read again, at most five times.
struct AgreeCase {
  const char* name;
  std::vector<std::vector<int>> reads;  // what each read answers
  std::vector<int> listed;
};

const AgreeCase kAgreeCases[] = {
    {"the first two agree", {{5}, {5}}, {5}},
    {"one bit flipped in the first", {{5, 6}, {5}, {5}}, {5}},
    {"one bit flipped in the second", {{5}, {4}, {5}, {5}}, {5}},
    // Five that never agree: each fault set in two or more is listed, one
    // read's bit stays out.
    {"no two agree in five", {{1, 2}, {2}, {1, 3}, {2, 4}, {1}}, {1, 2}},
    {"no two agree in five, a bit in each alone", {{1, 7}, {2, 7}, {3, 7}, {4, 7}, {6, 7}}, {7}},
    // A read without data is read again, and counts for nothing.
    {"09 09 between two that agree", {{5}, {}, {5}}, {5}},
};

TEST_F(FaultListTest, TheListIsOneTheEcuGaveTwice) {
  for (const AgreeCase& c : kAgreeCases) {
    SCOPED_TRACE(c.name);
    State().sent.clear();
    for (const std::vector<int>& read : c.reads) {
      State().answers.push_back(read.empty() ? fake::Join(kReadFaults, {0x09, 0x09})
                                             : FaultsAnswer(Bitmap(read)));
    }
    // More answers than the page may ask for: what it leaves shows how many it took.
    State().answers.push_back(FaultsAnswer(Bitmap({100})));
    // ESC once the list is read: ESC between reads without data would leave.
    const size_t read_all = c.reads.size() * kReadFaults.size();
    State().on_now = [read_all] {
      if (State().sent.size() == read_all && tolv::term::KeysWaiting() == 0)
        tolv::term::PushKey(kEscKey);
    };
    RunPage({});
    State().on_now = nullptr;
    EXPECT_EQ(State().sent.size(), read_all);
    // One row of two columns.
    EXPECT_EQ(ListCell(1, 1), Entry(c.listed[0], ' '));
    EXPECT_EQ(ListCell(2, 1), c.listed.size() > 1 ? Entry(c.listed[1], ' ') : std::string(12, ' '));
    State().answers.clear();
  }
}

// A fault read answered 09 09 stores nothing and tells nothing: it is asked
// again, never taken for the bits as they stand (zeros after a clear of all
// would give the no-faults box), and ESC between such reads goes back.
TEST_F(FaultListTest, AFaultReadAnswered0909IsAskedAgainAndEscLeaves) {
  fake::TheLink().FaultBits = Bitmap({7});
  const Bytes no_data = fake::Join(kReadFaults, {0x09, 0x09});
  State().answers = {no_data, no_data, no_data};
  State().on_now = [] {
    if (State().sent.size() == 3 * kReadFaults.size() && tolv::term::KeysWaiting() == 0)
      tolv::term::PushKey(kEscKey);
  };
  FaultPage(fake::TheLink());
  State().on_now = nullptr;
  EXPECT_EQ(tolv::term::KeysWaiting(), 0);
  EXPECT_EQ(State().sent.size(), 3 * kReadFaults.size());
  // Nothing was drawn: no list, no box.
  for (int y = 1; y <= 25; ++y) EXPECT_EQ(fake::ScreenRow(y), "") << "row " << y;
  fake::TheLink().FaultBits.fill(0);
}

// The clear-all frame: ResFail with fault FF and p3 FF.
const std::string kClearAllFrame = tolv::link::RequestFrame(0x83, 0x01, 0xFF, 0xFF);

bool Sent(const std::string& frame) {
  const Bytes& sent = State().sent;
  const Bytes want = fake::ToBytes(frame);
  return std::search(sent.begin(), sent.end(), want.begin(), want.end()) != sent.end();
}

struct ClearAllCase {
  const char* name;
  std::vector<KeyEvent> keys;  // in the list, then in the box that follows
  bool clears;
  std::vector<int> rebuilt;  // the faults the page reads when it is built again
};

const ClearAllCase kClearAllCases[] = {
    {"F8, then a capital J", {{0x00, tolv::term::scan::kF8}, {'J', 0x24}}, true, {}},
    {"F8, then a small j", {{0x00, tolv::term::scan::kF8}, {'j', 0x24}}, false, {}},
    {"F8, then ESC", {{0x00, tolv::term::scan::kF8}, kEscKey}, false, {}},
    // F7 (41 hex) only builds the page again; the J goes to the list, which
    // ignores letters.
    {"F7, then a capital J", {{0x00, 0x41}, {'J', 0x24}}, false, {3}},
};

// F8 in the list is the extended key with scan code 42 hex: it asks before
// the whole fault memory is cleared, and only a capital J clears it.
TEST_F(FaultListTest, F8AsksAndOnlyACapitalJClearsAll) {
  for (const ClearAllCase& c : kClearAllCases) {
    SCOPED_TRACE(c.name);
    State().sent.clear();
    State().answers = {FaultsAnswer(Bitmap({3})), FaultsAnswer(Bitmap({3}))};
    if (c.clears) State().answers.push_back(fake::Join(fake::ToBytes(kClearAllFrame), {0x09}));
    for (const Bytes& a : ListAnswers(Bitmap(c.rebuilt))) State().answers.push_back(a);
    for (const KeyEvent& k : c.keys) ASSERT_TRUE(tolv::term::PushKey(k));
    // ESC leaves the page built again (the list, or the no-faults box).
    RunPage({kEscKey});
    EXPECT_EQ(Sent(kClearAllFrame), c.clears);
    EXPECT_EQ(State().answers.size(), 0u);
  }
}

// The watch loop reads an extended key as 0 in one pass and its scan code as
// a character in the next: Alt+] (0, then 1B hex) is ESC there and leaves the
// page, and the ESC typed after it is left for the live page.
TEST_F(FaultListTest, TheWatchTakesAnExtendedKeysScanCodeAsItsNextCharacter) {
  const auto stored = Bitmap({3});
  State().answers = {FaultsAnswer(stored), FaultsAnswer(stored),
                     // Two passes: the look, the clear, the look after it.
                     FaultsAnswer(stored), ClearAnswer(3), FaultsAnswer(stored),
                     FaultsAnswer(stored), ClearAnswer(3), FaultsAnswer(stored),
                     // The mark refreshed as the window closes.
                     FaultsAnswer(stored)};
  for (const KeyEvent& k : {kEnterKey, KeyEvent{0x00, 0x1B}, kEscKey}) {
    ASSERT_TRUE(tolv::term::PushKey(k));
  }
  FaultPage(fake::TheLink());
  EXPECT_EQ(State().answers.size(), 0u);
  // Each pass: the tone of a fault still set (100 ms), the wait after the clear (200 ms).
  EXPECT_EQ(State().sleeps, (std::vector<int>{100, 200, 100, 200}));
  ASSERT_EQ(tolv::term::KeysWaiting(), 1);
  EXPECT_EQ(tolv::term::ReadKey().ch, 0x1B);
}

struct TitleCase {
  uint16_t words[4];
  const char* title;
};

const TitleCase kTitleCases[] = {
    {{2, 15, 7, 3}, "K5-TR V3/2.7.15"},
    {{0, 0, 0, 0}, "K5-TR V0/0.0.0"},
    {{65535, 1, 258, 4096}, "K5-TR V4096/65535.258.1"},
};

TEST(RackPageTitleTest, ShowsTheFullVersionFromTheIdentification) {
  for (const TitleCase& c : kTitleCases) {
    SCOPED_TRACE(c.title);
    EcuIdentRecord EcuIdent;
    for (int k = 0; k < 4; ++k) {
      EcuIdent.bytes[static_cast<size_t>(2 * k)] = static_cast<uint8_t>(c.words[k] & 0xFF);
      EcuIdent.bytes[static_cast<size_t>(2 * k + 1)] = static_cast<uint8_t>(c.words[k] >> 8);
    }
    EXPECT_EQ(RackPageTitle(EcuIdent), c.title);
  }
}

struct BaudCase {
  uint16_t divisor;
  const char* text;
};

const BaudCase kBaudCases[] = {
    {3, "38400"},  {1, "115200"}, {2, "57600"},   {12, " 9600"},
    {96, " 1200"}, {7, "16457"},  {384, "  300"}, {65535, "    2"},
};

TEST(BaudTextTest, IsTheRateOfTheDivisorInFiveColumns) {
  for (const BaudCase& c : kBaudCases) {
    SCOPED_TRACE(c.divisor);
    fake::TheLink().BaudDivisor = c.divisor;
    EXPECT_EQ(BaudText(fake::TheLink()), c.text);
  }
  fake::TheLink().BaudDivisor = 3;
}

}  // namespace
}  // namespace app
