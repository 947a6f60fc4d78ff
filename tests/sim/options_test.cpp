// The simulator's command line: what each option sets, and what is refused.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "sim/options.h"
#include "sim/program.h"
#include "sim/stats.h"

namespace sim {
namespace {

using Args = std::vector<std::string>;

struct GoodCase {
  Args args;
  std::function<bool(const Options&)> holds;
};

TEST(Options, DefaultsWithoutArguments) {
  Options o;
  std::string why;
  ASSERT_TRUE(ParseOptions(Args{}, &o, &why)) << why;
  EXPECT_EQ(o.model.version, (std::array<uint16_t, 4>{2, 15, 7, 3}));
  EXPECT_EQ(o.model.status[0], 1234);
  EXPECT_EQ(o.com, 1);
  EXPECT_TRUE(o.pacing);
  EXPECT_EQ(o.turnaround_ms, 1);
  EXPECT_FALSE(o.silent);
  EXPECT_TRUE(o.command.empty());
  EXPECT_TRUE(o.stats_path.empty());
}

TEST(Options, GoodArgumentsSetWhatTheySay) {
  const GoodCase kCases[] = {
      {{"--version", "0,0,0,0"},
       [](auto& o) { return o.model.version == decltype(o.model.version){}; }},
      {{"--version=65535,0x10,7,3"},
       [](auto& o) { return o.model.version[0] == 65535 && o.model.version[1] == 16; }},
      {{"--faults", "0,9,127"},
       [](auto& o) {
         return o.model.faults == std::vector<int>{0, 9, 127};
       }},
      {{"--faults", "1", "--faults", "2"},
       [](auto& o) {
         return o.model.faults == std::vector<int>{1, 2};
       }},
      {{"--sticky", "0x7F"}, [](auto& o) { return o.model.sticky == std::vector<int>{127}; }},
      {{"--word", "15=0xFFFF", "--word", "0=7"},
       [](auto& o) { return o.model.fixed_words[15] == 0xFFFF && o.model.fixed_words[0] == 7; }},
      {{"--status-word", "4=0x0C80"}, [](auto& o) { return o.model.status[4] == 0x0C80; }},
      {{"--counter-start", "45017"}, [](auto& o) { return o.model.counter_start == 45017u; }},
      {{"--com", "2"}, [](auto& o) { return o.com == 2; }},
      {{"--no-pacing"}, [](auto& o) { return !o.pacing; }},
      {{"--turnaround", "0"}, [](auto& o) { return o.turnaround_ms == 0; }},
      {{"--seed", "0xFFFFFFFFFFFFFFFF"},
       [](auto& o) { return o.model.seed == UINT64_MAX && o.inject.seed == UINT64_MAX; }},
      {{"--corrupt", "0.3", "--drop", "0.2", "--noise", "1", "--lose-echo", "0", "--nak", "0.25"},
       [](auto& o) {
         return o.inject.corrupt == 0.3 && o.inject.drop == 0.2 && o.inject.noise == 1.0 &&
                o.inject.lose_echo == 0.0 && o.inject.nak == 0.25;
       }},
      {{"--echo-noise", "0.1", "--alter-echo", "0.05"},
       [](auto& o) { return o.inject.echo_noise == 0.1 && o.inject.alter_echo == 0.05; }},
      {{}, [](auto& o) { return o.protocol.resfail_ack == 1; }},
      {{"--resfail-ack", "2"}, [](auto& o) { return o.protocol.resfail_ack == 2; }},
      {{"--stall-after", "1", "--flood-after", "2.5"},
       [](auto& o) { return o.stall_after == 1.0 && o.flood_after == 2.5; }},
      {{}, [](auto& o) { return o.stall_after < 0 && o.flood_after < 0; }},
      {{"--silent"}, [](auto& o) { return o.silent; }},
      {{"--stats", "/tmp/x"}, [](auto& o) { return o.stats_path == "/tmp/x"; }},
      {{"--link", "/tmp/l", "--vanish-after", "2", "--return-after", "1.5"},
       [](auto& o) { return o.vanish_after == 2.0 && o.return_after == 1.5; }},
      {{"--silent", "--", "tolv", "/2", "--silent"},
       [](auto& o) {
         return o.silent && o.command == Args{"tolv", "/2", "--silent"};
       }},
  };
  for (const GoodCase& c : kCases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    Options o;
    std::string why;
    ASSERT_TRUE(ParseOptions(c.args, &o, &why)) << why;
    EXPECT_TRUE(c.holds(o));
  }
}

TEST(Options, BadArgumentsAreRefused) {
  const Args kCases[] = {
      {"--bogus"},
      {"tolv"},
      {"-x"},
      {"--"},
      {"--version"},
      {"--version", "1,2,3"},
      {"--version", "1,2,3,4,5"},
      {"--version", "1,2,3,65536"},
      {"--version", "1,,3,4"},
      {"--faults", "128"},
      {"--faults", "-1"},
      {"--faults", "1,"},
      {"--faults", ""},
      {"--sticky", "x"},
      {"--word", "16=1"},
      {"--word", "1"},
      {"--word", "1=65536"},
      {"--word", "=1"},
      {"--status-word", "5=1"},
      {"--counter-start", "45018"},
      {"--com", "3"},
      {"--com", "0"},
      {"--turnaround", "-1"},
      {"--turnaround", "1ms"},
      {"--seed", "0x"},
      {"--seed", "18446744073709551616"},
      {"--corrupt", "1.5"},
      {"--drop", "-0.1"},
      {"--noise", "nan"},
      {"--nak", ""},
      {"--echo-noise", "2"},
      {"--alter-echo", "x"},
      {"--resfail-ack", "0"},
      {"--resfail-ack", "3"},
      {"--stall-after", "-1"},
      {"--flood-after", ""},
      {"--no-pacing=1"},
      {"--stats"},
      {"--vanish-after", "1"},
      {"--link", "/tmp/l", "--return-after", "1"},
  };
  for (const Args& args : kCases) {
    Options o;
    std::string why;
    EXPECT_FALSE(ParseOptions(args, &o, &why)) << ::testing::PrintToString(args);
    EXPECT_FALSE(why.empty());
  }
}

TEST(Options, BadOptionEndsTheProgramWithStatus2) {
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(RunSimulator(Args{"--com", "9"}), 2);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("--com"), std::string::npos);
  EXPECT_NE(err.find("usage: ecu-sim"), std::string::npos);
}

TEST(Stats, OneLinePerCounterInTheFixedOrder) {
  Stats s;
  s.ident = 1;
  s.farewell = 2;
  s.bad_frame = 3;
  s.bytes_out = 40;
  EXPECT_EQ(FormatStats(s, 1.5),
            "ident 1\nstatus 0\nfault_read 0\nfault_clear 0\nfault_clear_all 0\nlog_read 0\n"
            "log_start 0\nfarewell 2\nbad_frame 3\ncorrupted 0\ndropped 0\nnoise 0\nlost_echo 0\n"
            "nak 0\necho_noise 0\naltered_echo 0\nbytes_in 0\nbytes_out 40\nseconds 1.500\n");
}

}  // namespace
}  // namespace sim
