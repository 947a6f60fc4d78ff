// The long soak: `tolv` under a pseudo-terminal against `ecu-sim --no-pacing`
// with every log word but the time counter fixed, a sticky fault, and line
// faults on the answers (5% corrupted, 5% dropped, 2% with a stray byte
// ahead, 2% short of an echo, 2% not acknowledged, 2% with a byte put in, 2%
// 200 ms late, 2% another request's answer, from a fixed seed).
//
// First the live page polls until the simulator has read at least 20,000
// requests from the line (its rchar of /proc/PID/io over the 6 bytes of a
// request); every piece of screen output is looked at, and a value field
// that shows anything but the text of its fixed word counts as a wrong value.
// Then the fault page's detail window watches the sticky fault through many
// visits: its state field may show only " актив ", its list mark stays blank.
// Then back to the live page, and ESC ends the program.
//
// Prints the exchanges by request, the injected faults by kind (from the
// simulator's --stats), the wrong values shown, the crashes, and the
// tester's memory (VmHWM and VmRSS) at the start and the end. Exit status 0
// when no wrong value was shown and the tester ended normally, 1 otherwise,
// 2 when the soak could not be run.
//
// `soak --paced` runs the same on a line paced at 38400 Bd, where a stray
// byte leaves the end of its answer for the next read. Whether that ever
// shows a wrong value depends on the fixed words: with the words of the
// disabled SoakTest.DISABLED_PacedLineShowsOnlyTheValuesTheEcuSent it does
// within some hundred redraws; with these it did not in 20,000 exchanges.
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/harness.h"
#include "tests/e2e/tester.h"

namespace {

using e2e::Millis;

constexpr long long kExchanges = 20000;
constexpr int kRequestBytes = 6;
constexpr int kFaultVisits = 200;
constexpr Millis kPhaseTimeout{30 * 60 * 1000};

struct FixedWord {
  const char* setting;  // --word K=V
  const char* shown;    // columns 52-59 of row K + 4
};

// Log words 1-13, rows 2-14; by hand from each row's sign and scale (shift 0
// shows 1 decimal, shift 8 three, shift 10 four).
const FixedWord kShownWords[] = {
    {"1=0x0FA0", "  4000.0"},   // rpm
    {"2=0x0480", "   4.500"},   // cmd: 1152 / 256
    {"3=0x3A40", "  58.250"},   // beta: 14912 / 256
    {"4=2500", "  2500.0"},     // map
    {"5=0xFFD8", "   -40.0"},   // ect: signed
    {"6=0x0000", "     0.0"},   // act
    {"7=0x1B80", "  27.500"},   // vpwr: 7040 / 256
    {"8=0x0100", "  0.2500"},   // fuel: 256 / 1024
    {"9=0x7FFF", " 127.996"},   // rpos: 32767 / 256 = 127.99609
    {"10=0x8000", "-128.000"},  // rcom: -32768 / 256
    {"11=0x0001", "   0.004"},  // betacom: 1 / 256 = 0.00390625
    {"12=0xFFFF", "  -0.004"},  // betacal: -1 / 256
    {"13=0x0900", "   9.000"},  // betamax: its high byte, 09, ends the answer
};
const char* const kHiddenWords[] = {"14=0xBEEF", "15=0x0909"};

// Bit flips are left out: two of them now and then pass the sum, a property
// of the protocol that no check of the tester's can see on a log answer.
const char* const kLineFaults[] = {
    "--corrupt",     "0.05",     "--drop",         "0.05", "--noise",       "0.02",
    "--lose-echo",   "0.02",     "--nak",          "0.02", "--insert-byte", "0.02",
    "--late-answer", "0.02,200", "--other-answer", "0.02", "--seed",        "7"};
const char* const kFaultKinds[] = {"corrupted", "dropped",  "noise", "lost_echo",
                                   "nak",       "inserted", "late",  "other_answer"};
const char* const kRequestKinds[] = {"ident",           "status",   "fault_read", "fault_clear",
                                     "fault_clear_all", "log_read", "log_start",  "farewell"};

const std::string kBlankValue(8, ' ');
const std::string kActiveState = " актив         ";
const std::string kBlankState(15, ' ');
constexpr const char* kStickyEntry = " 13   LoMap ";

// The time field: 8 columns, 3 decimals, a multiple of 5 ms up to 225.085 s.
bool ParseTime(const std::string& text, int* millis) {
  const size_t first = text.find_first_not_of(' ');
  if (text.size() != 8 || first == std::string::npos || text.size() - first < 5) return false;
  const char* begin = text.data() + first;
  const char* end = text.data() + text.size();
  const char* dot = end - 4;
  if (*dot != '.') return false;
  int whole = 0;
  int frac = 0;
  auto [end_whole, e1] = std::from_chars(begin, dot, whole);
  auto [end_frac, e2] = std::from_chars(dot + 1, end, frac);
  if (e1 != std::errc{} || e2 != std::errc{} || end_whole != dot || end_frac != end) return false;
  *millis = whole * 1000 + frac;
  return *millis % 5 == 0 && *millis <= 225085;
}

// What the soak saw.
struct Findings {
  long wrong = 0;
  std::string first_wrong;
  long time_moves = 0;
  int counter_restarts = 0;
  int fault_visits = 0;
};

void Wrong(e2e::Terminal& t, Findings* f, const std::string& what) {
  if (++f->wrong == 1) f->first_wrong = what + "\n" + t.Dump();
}

// The screen with the value fields of rows 4-17 blotted out.
std::string LiveFrame(e2e::Terminal& t) {
  std::string out;
  for (int row = 1; row <= 25; ++row) {
    out +=
        row >= 4 && row <= 17 ? t.Text(1, row, 51) + "########" + t.Text(60, row, 21) : t.Row(row);
    out += '\n';
  }
  return out;
}

// Watches the live page through every piece of output until `done` holds:
// each value field shows its one text (blank only until the first redraw),
// the time moves forward (back only when the counter starts again), and the
// rest of the screen stays as it was.
::testing::AssertionResult WatchLivePage(e2e::Terminal& t, Findings* f,
                                         const std::function<bool()>& done) {
  const std::string frame = LiveFrame(t);
  bool shown[15] = {};
  std::string last_time;
  int last_millis = -1;
  const auto look = [&] {
    for (int k = 2; k <= 14; ++k) {
      const std::string text = t.Text(52, k + 3, 8);
      if (text == kBlankValue && !shown[k]) continue;
      shown[k] = true;
      if (text != kShownWords[k - 2].shown) Wrong(t, f, "row " + std::to_string(k + 3));
    }
    const std::string time = t.Text(52, 4, 8);
    int millis = 0;
    if (time != last_time && ParseTime(time, &millis)) {
      // The counter runs up to 225.085 s, then starts again from 0.
      if (millis < last_millis && last_millis - millis > 200000) {
        ++f->counter_restarts;
      } else if (millis < last_millis) {
        Wrong(t, f, "the time went back");
      }
      last_millis = millis;
      last_time = time;
      ++f->time_moves;
    } else if (time != last_time && (time != kBlankValue || !last_time.empty())) {
      Wrong(t, f, "the time shows \"" + time + "\"");
    }
    if (LiveFrame(t) != frame) Wrong(t, f, "the screen around the values changed");
  };
  return t.WaitUntil(
      [&] {
        look();
        return done();
      },
      "the end of the live page's soak", kPhaseTimeout);
}

// One visit of the fault detail window: ENTER opens it, the sticky fault
// shows active, ENTER closes it; every output is looked at meanwhile.
::testing::AssertionResult VisitFaultDetail(e2e::Terminal& t, Findings* f) {
  const auto look = [&](bool open) {
    if (t.Text(6, 7, 12) != kStickyEntry) Wrong(t, f, "the list entry changed");
    const std::string state = t.Text(52, 17, 15);
    if (open && state != kBlankState && state != kActiveState) Wrong(t, f, "state " + state);
  };
  const auto detail_open = [&] { return t.Find("Текущая ошибка").has_value(); };
  t.Press(e2e::Key::kEnter);
  auto active = t.WaitUntil(
      [&] {
        look(detail_open());
        return detail_open() && t.Text(52, 17, 15) == kActiveState;
      },
      "the fault active");
  if (!active) return active;
  t.Press(e2e::Key::kEnter);
  auto closed = t.WaitUntil(
      [&] {
        look(detail_open());
        return !detail_open();
      },
      "the detail window to close");
  if (closed) ++f->fault_visits;
  return closed;
}

struct Memory {
  long hwm = -1;
  long rss = -1;
};

Memory MemoryOf(pid_t pid) {
  return {e2e::MemoryKb(pid, "VmHWM"), e2e::MemoryKb(pid, "VmRSS")};
}

// The soak's options for the simulator.
std::vector<std::string> SimOptions(const std::string& stats_path, bool paced) {
  std::vector<std::string> o = {"--sticky", "3", "--stats", stats_path};
  if (!paced) o.push_back("--no-pacing");
  o.insert(o.end(), std::begin(kLineFaults), std::end(kLineFaults));
  for (const FixedWord& w : kShownWords) o.insert(o.end(), {"--word", w.setting});
  for (const char* w : kHiddenWords) o.insert(o.end(), {"--word", w});
  return o;
}

// The three phases on a running tester; the first failure ends them.
::testing::AssertionResult RunPhases(e2e::Terminal& t, e2e::Simulator& sim, Findings* f,
                                     Memory* start, Memory* end) {
  if (auto live = e2e::WaitForLivePage(t); !live) return live;
  *start = MemoryOf(t.Pid());
  const long long bytes_at_start = e2e::BytesRead(sim.Pid());
  auto polled = WatchLivePage(t, f, [&] {
    return (e2e::BytesRead(sim.Pid()) - bytes_at_start) / kRequestBytes >= kExchanges;
  });
  if (!polled) return polled;
  t.Type("f");
  if (auto list = t.WaitForTextAt(6, 7, kStickyEntry, kPhaseTimeout); !list) return list;
  for (int i = 0; i < kFaultVisits; ++i) {
    if (auto visit = VisitFaultDetail(t, f); !visit) return visit;
  }
  t.Press(e2e::Key::kEsc);
  if (auto live = e2e::WaitForLivePage(t); !live) return live;
  const long moves = f->time_moves;
  auto again = WatchLivePage(t, f, [&] { return f->time_moves >= moves + 50; });
  if (!again) return again;
  *end = MemoryOf(t.Pid());
  return ::testing::AssertionSuccess();
}

double Stat(const std::map<std::string, double>& stats, const char* name) {
  const auto it = stats.find(name);
  return it == stats.end() ? 0 : it->second;
}

void PrintFigures(const std::map<std::string, double>& stats, const Findings& f, int crashes,
                  const Memory& start, const Memory& end) {
  double exchanges = 0;
  for (const char* kind : kRequestKinds) exchanges += Stat(stats, kind);
  std::printf("soak: %.0f exchanges in %.1f s:", exchanges, Stat(stats, "seconds"));
  for (const char* kind : kRequestKinds) std::printf(" %s %.0f", kind, Stat(stats, kind));
  double injected = 0;
  for (const char* kind : kFaultKinds) injected += Stat(stats, kind);
  std::printf("\nsoak: %.0f injected faults:", injected);
  for (const char* kind : kFaultKinds) std::printf(" %s %.0f", kind, Stat(stats, kind));
  std::printf("\nsoak: %ld redraws of the time, %d counter restarts, %d fault detail visits\n",
              f.time_moves, f.counter_restarts, f.fault_visits);
  std::printf("soak: wrong values shown: %ld (must be 0)\n", f.wrong);
  std::printf("soak: crashes: %d (must be 0)\n", crashes);
  std::printf(
      "soak: tester memory at the start VmHWM %ld kB VmRSS %ld kB, at the end VmHWM %ld kB "
      "VmRSS %ld kB\n",
      start.hwm, start.rss, end.hwm, end.rss);
  if (f.wrong > 0) std::printf("soak: the first wrong screen: %s\n", f.first_wrong.c_str());
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  // The harness records its failures through GoogleTest.
  ::testing::InitGoogleTest(&argc, argv);
  const bool paced = argc == 2 && std::string(argv[1]) == "--paced";
  if (argc > 2 || (argc == 2 && !paced)) {
    std::fprintf(stderr, "usage: soak [--paced]\n");
    return 2;
  }
  e2e::TempDir dir;
  e2e::Simulator sim;
  if (auto started = sim.Start(SimOptions(dir.File("stats"), paced)); !started) {
    std::fprintf(stderr, "soak: %s\n", started.message());
    return 2;
  }
  e2e::Terminal t;
  if (auto started = t.Start({e2e::kTolvBin}, {"TOLV_COM1=" + sim.LinePath()}); !started) {
    std::fprintf(stderr, "soak: %s\n", started.message());
    return 2;
  }
  Findings f;
  Memory start, end;
  const ::testing::AssertionResult ran = RunPhases(t, sim, &f, &start, &end);
  // The tester crashed when it ended before ESC, or ended otherwise than with 0.
  int crashes = t.Ended() ? 1 : 0;
  if (ran && e2e::EndWithEsc(t) != 0) crashes = 1;
  if (!ran) t.WaitExit(Millis(1000));
  sim.Stop();
  PrintFigures(e2e::ReadStats(dir.File("stats")), f, crashes, start, end);
  if (!ran) {
    std::fprintf(stderr, "soak: %s\n", ran.message());
    return 2;
  }
  return f.wrong == 0 && crashes == 0 ? 0 : 1;
}
