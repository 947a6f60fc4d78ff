// What the screen shows against what the ECU sent (ecu-sim --answer-log):
// every screen of the live page shows the time and the engine speed of one
// answer, however answers come late; and the fault watch ends on ESC in the
// pass it was typed in, with no clear request after it.
#include <time.h>

#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "app/live_page.h"
#include "app/records.h"
#include "tests/e2e/recordings.h"
#include "tests/e2e/tester.h"

namespace e2e {
namespace {

// One line of the simulator's answer log.
struct Answer {
  double at = 0;  // CLOCK_MONOTONIC seconds
  std::string kind;
  std::vector<uint8_t> data;
};

std::vector<Answer> ReadAnswers(const std::string& path) {
  std::vector<Answer> answers;
  for (const std::string& line : Lines(path)) {
    std::istringstream in(line);
    Answer a;
    in >> a.at >> a.kind;
    for (std::string hex; in >> hex;)
      a.data.push_back(static_cast<uint8_t>(std::stoi(hex, nullptr, 16)));
    answers.push_back(a);
  }
  return answers;
}

double MonotonicSeconds() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The live page's time (row 4) and engine speed (row 5) value fields.
std::pair<std::string, std::string> TimeAndSpeed(const Terminal& t) {
  return {t.Text(52, 4, 8), t.Text(52, 5, 8)};
}

// A log answer that comes late, without data or not at all (one in ten)
// takes a whole read window, after which the page once showed the new time
// beside the last answer's values. Every screen the terminal settles on, over
// 300 exchanges, shows the time and the speed of one answer the ECU sent.
TEST(AnswersOnScreenTest, EveryScreenShowsTheTimeAndSpeedOfOneAnswer) {
  TempDir dir;
  Terminal t;
  ASSERT_TRUE(StartWithSim(t, dir,
                           {"--answer-log", dir.File("answers"), "--late-answer", "0.04,120",
                            "--empty-answer", "log,0.03", "--drop", "0.03"}));
  ASSERT_TRUE(WaitForLivePage(t));
  std::set<std::pair<std::string, std::string>> shown;
  const Clock::time_point deadline = Clock::now() + Millis(20000);
  while (Clock::now() < deadline) {
    // A screen the terminal settles on: no output for a few ms.
    const long long before = t.BytesRead();
    PumpFor(t, Millis(3));
    if (t.BytesRead() == before) shown.insert(TimeAndSpeed(t));
    if (ReadAnswers(dir.File("answers")).size() >= 300) break;
  }
  EXPECT_EQ(EndWithEsc(t), 0);
  std::set<std::pair<std::string, std::string>> sent;
  for (const Answer& a : ReadAnswers(dir.File("answers"))) {
    if (a.kind != "log_read" || a.data.size() < 4) continue;
    app::LogBufferRecord log;
    std::copy(a.data.begin(), a.data.begin() + std::min(a.data.size(), log.bytes.size()),
              log.bytes.begin());
    sent.insert({app::CounterText(log), app::ValueText(2, log)});
  }
  ASSERT_GE(sent.size(), 200u);
  EXPECT_GE(shown.size(), 20u);
  const std::string blank(8, ' ');
  for (const auto& [time, speed] : shown) {
    if (time == blank && speed == blank) continue;  // a second without an answer
    EXPECT_TRUE(sent.count({time, speed}) == 1)
        << "time " << time << " and speed " << speed << " of no one answer";
  }
}

// ESC in the detail window, typed during the pause after a clear request,
// ends the watch at the end of that pass: the fault reads that close the
// window follow, and no clear request comes after them (a watch that looked
// at the ESC a pass late sent one more).
TEST(AnswersOnScreenTest, TheWatchEndsOnEscInThePassItWasTypedIn) {
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    TempDir dir;
    Terminal t;
    ASSERT_TRUE(StartWithSim(t, dir, {"--sticky", "114", "--answer-log", dir.File("answers")}));
    ASSERT_TRUE(WaitForLivePage(t));
    t.Type("f");
    ASSERT_TRUE(t.WaitForText("178   MR_o"));
    t.Type("\r");
    ASSERT_TRUE(t.WaitForText("Текущая ошибка"));
    // The watch runs: the ESC goes right behind its third clear request.
    const auto clears = [&] {
      int n = 0;
      for (const Answer& a : ReadAnswers(dir.File("answers"))) n += a.kind == "fault_clear";
      return n;
    };
    ASSERT_TRUE(PumpUntil(
        t, [] {}, [&] { return clears() >= 2; }, kTimeout));
    const int before = clears();
    ASSERT_TRUE(PumpUntil(
        t, [] {}, [&] { return clears() > before; }, kTimeout));
    const double esc_at = MonotonicSeconds();
    t.Type("\x1b");
    ASSERT_TRUE(WaitForLivePage(t));
    EXPECT_EQ(EndWithEsc(t), 0);
    // A pass reads the fault, asks to clear it, reads it again and looks at
    // the keys. Typed during a pass, the ESC ends it; typed (on a slow machine)
    // between its key check and the next pass's first read, it ends the next.
    // Either way no clear request comes after a second fault read since.
    int reads_since_esc = 0;
    for (const Answer& a : ReadAnswers(dir.File("answers"))) {
      if (a.at < esc_at) continue;
      if (a.kind == "fault_read") ++reads_since_esc;
      EXPECT_FALSE(a.kind == "fault_clear" && reads_since_esc >= 2)
          << "a clear request at " << a.at << ", a pass after the ESC at " << esc_at;
    }
  }
}

}  // namespace
}  // namespace e2e
