// Shared steps of the tester's end-to-end tests: the tester started under the
// simulated ECU, the header awaited, the program ended as a mechanic ends it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"

namespace e2e {

// The header row of a connection to the default simulated ECU on COM1.
inline constexpr const char* kHeader = "TOLV V0.7r connected to K5-TR V2.15 at 38400Bd via com1";
inline constexpr const char* kLiveCommandLine = " Команды: F=Тест ошибок, ESC=Вых. ";
inline constexpr const char* kHitEnter = "... hit ENTER for Exit";

// 80 double rules, as the header's second row and the pages' row 22.
std::string DoubleRule();

// Starts `ecu-sim sim_options --stats STATS -- tolv tolv_args` on t.
::testing::AssertionResult StartWithSim(Terminal& t, const TempDir& dir,
                                        const std::vector<std::string>& sim_options,
                                        const std::vector<std::string>& tolv_args = {},
                                        const std::vector<std::string>& env = {});

// The stats file of StartWithSim, read after the simulator has ended.
std::map<std::string, double> SimStats(const TempDir& dir);

// Waits until `text` stands anywhere in `row`.
::testing::AssertionResult WaitForTextInRow(Terminal& t, int row, const std::string& text);

// Waits for the live page with its first values.
::testing::AssertionResult WaitForLivePage(Terminal& t);

// Pumps the tester's output, calling look after every piece, until done
// holds. The line can change while the tester writes nothing, so done is
// looked at in short slices too. False when timeout passes first or the
// tester ends.
bool PumpUntil(Terminal& t, const std::function<void()>& look, const std::function<bool()>& done,
               Millis timeout);

// Pumps the tester's output for `time`, as the user waits before the next
// key; returns early when the tester ends.
void PumpFor(Terminal& t, Millis time);

// ESC, the ENTER prompt, ENTER; returns the exit status.
int EndWithEsc(Terminal& t);

// Whether anything (a symlink included, dangling or not) stands at path.
bool PathExists(const std::string& path);
// Whether a program of this name runs from a folder of PATH.
bool OnPath(const std::string& program);
// The reason a test that draws a plot gives when gnuplot is missing: the
// quick loop needs nothing beyond the build.
inline constexpr const char* kNoGnuplot =
    "gnuplot is not installed, so the plot is not drawn (the package gnuplot-nox)";

// The tester among the descendants of pid (its /proc entry's program is
// tolv), or -1.
pid_t FindTester(pid_t pid);

// What /proc tells of a running process; -1 when it cannot be read.
// CPU time so far, user and system of all its threads, in seconds.
double CpuSeconds(pid_t pid);
// A memory line of /proc/PID/status (VmRSS, VmHWM) in kB.
long MemoryKb(pid_t pid, const std::string& field);
// The bytes it has read so far (rchar of /proc/PID/io).
long long BytesRead(pid_t pid);

}  // namespace e2e
