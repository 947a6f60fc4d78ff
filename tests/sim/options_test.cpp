// The simulator's command line: what each option sets, and what is refused.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "sim/options.h"
#include "sim/program.h"
#include "sim/stats.h"

namespace sim {
namespace {

using Args = std::vector<std::string>;

// A command line that must parse, with a predicate over the result. The predicate looks only at
// the fields its row is about.
struct GoodCase {
  Args args;
  std::function<bool(const Options&)> holds;
};

TEST(Options, DefaultsWithoutArguments) {
  Options o;
  std::string why;
  ASSERT_TRUE(ParseOptions(Args{}, &o, &why)) << why;
  // The parentheses keep the preprocessor from taking the commas inside the braces as separators
  // between macro arguments.
  EXPECT_EQ(o.model.version, (std::array<uint16_t, 4>{2, 15, 7, 3}));
  EXPECT_EQ(o.model.status[0], 1234);
  EXPECT_EQ(o.com, 1);
  EXPECT_TRUE(o.pacing);
  // The default is 1 ms and not 0, so the row for --turnaround 0 below tests a real change.
  EXPECT_EQ(o.turnaround_ms, 1);
  EXPECT_FALSE(o.silent);
  EXPECT_TRUE(o.command.empty());
  EXPECT_TRUE(o.stats_path.empty());
}

TEST(Options, GoodArgumentsSetWhatTheySay) {
  // Rows with empty arguments pin a default beside the option that changes it, such as -1 against
  // 2.5 for the times after which something happens. Values may follow as the next argument or
  // after an equals sign, and numbers may be decimal or hexadecimal. One --seed sets the seeds of
  // the model, the injection and the protocol alike.
  const GoodCase kCases[] = {
      {{"--ident", "0,0,0,0"},
       [](auto& o) { return o.model.version == decltype(o.model.version){}; }},
      {{"--ident=65535,0x10,7,3"},
       [](auto& o) { return o.model.version[0] == 65535 && o.model.version[1] == 16; }},
      {{"--faults", "0,9,127"},
       [](auto& o) {
         // A list keeps the order given, and both ends of the range, 0 and 127, are allowed.
         return o.model.faults == std::vector<int>{0, 9, 127};
       }},
      {{"--faults", "1", "--faults", "2"},
       [](auto& o) {
         // Giving the option again adds to the list instead of replacing it.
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
      {{}, [](auto& o) { return o.adapter_latency_ms == 0; }},
      {{"--adapter-latency", "16"}, [](auto& o) { return o.adapter_latency_ms == 16; }},
      {{"--adapter-latency=255"}, [](auto& o) { return o.adapter_latency_ms == 255; }},
      {{"--seed", "0xFFFFFFFFFFFFFFFF"},
       [](auto& o) { return o.model.seed == UINT64_MAX && o.inject.seed == UINT64_MAX; }},
      {{"--corrupt", "0.3", "--drop", "0.2", "--noise", "1", "--lose-echo", "0", "--nak", "0.25"},
       [](auto& o) {
         // Exact comparison of doubles works here because the text 0.3 and the literal 0.3 both
         // round to the same nearest double.
         return o.inject.corrupt == 0.3 && o.inject.drop == 0.2 && o.inject.noise == 1.0 &&
                o.inject.lose_echo == 0.0 && o.inject.nak == 0.25;
       }},
      {{"--echo-noise", "0.1", "--alter-echo", "0.05"},
       [](auto& o) { return o.inject.echo_noise == 0.1 && o.inject.alter_echo == 0.05; }},
      {{"--insert-byte", "0.2", "--other-answer", "0.3"},
       [](auto& o) { return o.inject.insert_byte == 0.2 && o.inject.other_answer == 0.3; }},
      {{"--late-answer", "0.3,200"},
       [](auto& o) { return o.inject.late_answer == 0.3 && o.inject.late_ms == 200; }},
      {{"--bitflip=0.3,2"},
       [](auto& o) { return o.inject.bitflip == 0.3 && o.inject.bitflip_bits == 2; }},
      {{}, [](auto& o) { return !o.protocol.refuse_clear && o.inject.late_answer == 0.0; }},
      {{"--refuse-clear"}, [](auto& o) { return o.protocol.refuse_clear; }},
      {{}, [](auto& o) { return o.inject.kinds == ~0u; }},
      {{"--inject-on", "faults,log"},
       [](auto& o) {
         // One bit for each kind named. Without the option the mask is ~0u, all bits set, so no
         // kind is held back.
         return o.inject.kinds == (KindBit(RequestKind::kFaultRead) | KindBit(RequestKind::kLog));
       }},
      {{"--empty-answer", "faults,1", "--empty-answer", "log,0.1"},
       [](auto& o) {
         // A probability for each kind, indexed by the kind's number. The option can be repeated,
         // one kind at a time, and a kind not named, here kIdent, stays at 0.
         const auto& p = o.protocol.empty_answer;
         return p[static_cast<size_t>(RequestKind::kFaultRead)] == 1.0 &&
                p[static_cast<size_t>(RequestKind::kLog)] == 0.1 &&
                p[static_cast<size_t>(RequestKind::kIdent)] == 0.0;
       }},
      {{"--flicker", "114,0.3", "--flicker=0,1"},
       [](auto& o) {
         // Entries are added in the order given, and fault number 0 is as valid as any other in
         // the range.
         const auto& f = o.protocol.flicker;
         return f.size() == 2 && f[0].fault == 114 && f[0].probability == 0.3 && f[1].fault == 0 &&
                f[1].probability == 1.0;
       }},
      {{"--repeat-answer", "0.05"}, [](auto& o) { return o.protocol.repeat_answer == 0.05; }},
      {{"--seed", "7"}, [](auto& o) { return o.protocol.seed == 7; }},
      {{"--answer-log", "/tmp/a"}, [](auto& o) { return o.answer_log_path == "/tmp/a"; }},
      {{}, [](auto& o) { return o.protocol.resfail_ack == 1; }},
      {{"--resfail-ack", "2"}, [](auto& o) { return o.protocol.resfail_ack == 2; }},
      {{"--stall-after", "1", "--flood-after", "2.5"},
       [](auto& o) { return o.stall_after == 1.0 && o.flood_after == 2.5; }},
      {{}, [](auto& o) { return o.stall_after < 0 && o.flood_after < 0; }},
      {{"--silent"}, [](auto& o) { return o.silent; }},
      {{"--stats", "/tmp/x"}, [](auto& o) { return o.stats_path == "/tmp/x"; }},
      {{"--link", "/tmp/l", "--vanish-after", "2", "--return-after", "1.5"},
       [](auto& o) { return o.vanish_after == 2.0 && o.return_after == 1.5; }},
      {{"--replay", "run.trace"},
       [](auto& o) { return o.replay_path == "run.trace" && !o.replay_once; }},
      {{"--replay-once", "--replay=run.trace"},
       [](auto& o) { return o.replay_path == "run.trace" && o.replay_once; }},
      // A long option shortened to a prefix that begins no other, as in any GNU program.
      {{"--fa", "3", "--sti=4", "--no-p", "--replay-o", "--replay", "t"},
       [](auto& o) {
         // --fa can only be --faults and --sti only --sticky, while --st would also fit --stats.
         // --replay is accepted although --replay-once begins with it, because an exact name wins
         // over a prefix.
         return o.model.faults == std::vector<int>{3} && o.model.sticky == std::vector<int>{4} &&
                !o.pacing && o.replay_once && o.replay_path == "t";
       }},
      {{"--stats", "--", "--", "tolv"},
       [](auto& o) { return o.stats_path == "--" && o.command == Args{"tolv"}; }},
      {{"--silent", "--", "tolv", "/2", "--silent"},
       [](auto& o) {
         // The first -- that is not an option's value ends the simulator's own options. The second
         // --silent therefore goes to the command untouched, and the first one sets the flag. In
         // the row above, the first -- is the value of --stats and only the second one is the
         // separator.
         return o.silent && o.command == Args{"tolv", "/2", "--silent"};
       }},
  };
  for (const GoodCase& c : kCases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    // Fresh options for each row, so that lists and flags from an earlier row cannot satisfy a
    // later one.
    Options o;
    std::string why;
    // A refused line would leave the options half set, so the test stops here instead of judging
    // them; a failing predicate below still lets the remaining rows run.
    ASSERT_TRUE(ParseOptions(c.args, &o, &why)) << why;
    EXPECT_TRUE(c.holds(o));
  }
}

// What follows --help or --version is not looked at, so even an unknown option or a bad value
// there is no error. What came before keeps its effect: in the last row fault 3 is stored, and the
// 200 that would be refused is not reached.
TEST(Options, ParsingStopsAtHelpAndVersion) {
  // The predicates check both flags where a shortened name could be taken for the other option, as
  // with --h and --vers.
  const GoodCase kCases[] = {
      {{"-h"}, [](auto& o) { return o.help && !o.version; }},
      {{"--h"}, [](auto& o) { return o.help && !o.version; }},
      {{"--vers", "--bogus"}, [](auto& o) { return o.version && !o.help; }},
      {{"--help", "--bogus"}, [](auto& o) { return o.help; }},
      // The identification words were once given as --version W0,W1,W2,W3.
      {{"--version", "1,2,3,4", "--", "tolv"},
       [](auto& o) { return o.version && o.command.empty(); }},
      {{"--faults", "3", "--version", "--faults", "200"},
       [](auto& o) { return o.version && !o.help && o.model.faults == std::vector<int>{3}; }},
  };
  for (const GoodCase& c : kCases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    Options o;
    std::string why;
    ASSERT_TRUE(ParseOptions(c.args, &o, &why)) << why;
    EXPECT_TRUE(c.holds(o));
  }
}

// A command line that must be refused, with the exact message expected for it.
struct BadCase {
  Args args;
  std::string why;  // one line: the option, the value and what it should be
};

TEST(Options, BadArgumentsAreRefusedWithTheOptionTheValueAndTheRange) {
  // Many rows sit one step outside a range: 128 for faults, 65536 for words, 45018 for the
  // counter, 256 for the latency timer, and 18446744073709551616, one more than 64 bits hold. An
  // empty value is shown as '' so that the message stays readable; other values appear as typed. A
  // shortened option is reported by its full name once it is resolved, so --fa 200 complains about
  // --faults. In the rows about options that need each other, the rest of the line is complete, so
  // that only the one error can be meant.
  const BadCase kCases[] = {
      {{"--bogus"}, "unknown option --bogus"},
      {{"-x"}, "unknown option -x"},
      {{"-hx"}, "unknown option -hx"},
      {{"-"}, "unknown option -"},
      {{"--re", "1"},
       "ambiguous option --re (--refuse-clear, --repeat-answer, --resfail-ack, --return-after, "
       "--replay, --replay-once)"},
      {{"--st=1"}, "ambiguous option --st=1 (--sticky, --status-word, --stats, --stall-after)"},
      {{"--fa", "200"}, "--faults: 200 is not a fault number (0..127)"},
      {{"--tu"}, "--turnaround needs a value"},
      {{"--no-p=1"}, "--no-pacing takes no value"},
      {{"--identx", "1,2,3,4"}, "unknown option --identx"},
      {{"tolv"}, "unexpected argument tolv (a command goes after --)"},
      {{"--"}, "-- needs a command after it"},
      {{"--ident"}, "--ident needs a value"},
      {{"--ident", "1,2,3"}, "--ident: 1,2,3 is not four words W0,W1,W2,W3"},
      {{"--ident", "1,2,3,4,5"}, "--ident: 1,2,3,4,5 is not four words W0,W1,W2,W3"},
      {{"--ident", "1,2,3,65536"}, "--ident: 65536 is not a word (0..65535)"},
      {{"--ident", "1,,3,4"}, "--ident: '' is not a word (0..65535)"},
      {{"--version=1,2,3,4"}, "--version takes no value"},
      {{"--help=1"}, "--help takes no value"},
      {{"--faults", "200"}, "--faults: 200 is not a fault number (0..127)"},
      {{"--faults", "128"}, "--faults: 128 is not a fault number (0..127)"},
      {{"--faults", "-1"}, "--faults: -1 is not a fault number (0..127)"},
      {{"--faults", "1,"}, "--faults: '' is not a fault number (0..127)"},
      {{"--faults", ""}, "--faults: '' is not a fault number (0..127)"},
      {{"--sticky", "3,x"}, "--sticky: x is not a fault number (0..127)"},
      {{"--word", "16=1"}, "--word: 16 is not a log word number (0..15)"},
      {{"--word", "1"}, "--word: 1 is not K=V"},
      {{"--word", "1=65536"}, "--word: 65536 is not a raw value (0..65535)"},
      {{"--word", "=1"}, "--word: '' is not a log word number (0..15)"},
      {{"--status-word", "5=1"}, "--status-word: 5 is not a status word number (0..4)"},
      {{"--counter-start", "45018"}, "--counter-start: 45018 is not a counter value (0..45017)"},
      {{"--com", "3"}, "--com: 3 is not a port number (1..2)"},
      {{"--late-answer", "0.3"}, "--late-answer: 0.3 is not P,MS (a probability, a comma, MS)"},
      {{"--late-answer", "0.3,0"}, "--late-answer: 0 is not MS (1..60000)"},
      {{"--late-answer", "2,200"}, "--late-answer: 2 is not a probability (0..1)"},
      {{"--bitflip", "0.3,17"}, "--bitflip: 17 is not N (1..16)"},
      {{"--bitflip", "0.3,"}, "--bitflip: '' is not N (1..16)"},
      {{"--insert-byte", "x"}, "--insert-byte: x is not a probability (0..1)"},
      {{"--refuse-clear=1"}, "--refuse-clear takes no value"},
      {{"--inject-on", "faults,bogus"},
       "--inject-on: bogus is not a request kind (ident, status, faults, clear, log, stlog, "
       "farewell)"},
      {{"--inject-on", ""},
       "--inject-on: '' is not a request kind (ident, status, faults, clear, log, stlog, "
       "farewell)"},
      {{"--empty-answer", "clear,0.5"},
       "--empty-answer: clear,0.5 is not KIND,P (KIND ident, status, faults or log, P a "
       "probability 0..1)"},
      {{"--empty-answer", "faults"},
       "--empty-answer: faults is not KIND,P (KIND ident, status, faults or log, P a "
       "probability 0..1)"},
      {{"--empty-answer", "faults,2"}, "--empty-answer: 2 is not a probability (0..1)"},
      {{"--flicker", "128,0.3"}, "--flicker: 128 is not a fault number (0..127)"},
      {{"--flicker", "114"},
       "--flicker: 114 is not BIT,P (a fault number 0..127, a comma, a probability)"},
      {{"--flicker", "114,x"}, "--flicker: x is not a probability (0..1)"},
      {{"--repeat-answer", "-1"}, "--repeat-answer: -1 is not a probability (0..1)"},
      {{"--answer-log="}, "--answer-log: '' is not a file name"},
      {{"--com", "0"}, "--com: 0 is not a port number (1..2)"},
      {{"--turnaround", "-1"}, "--turnaround: -1 is not a time in milliseconds (0..60000)"},
      {{"--turnaround", "1ms"}, "--turnaround: 1ms is not a time in milliseconds (0..60000)"},
      {{"--adapter-latency", "256"},
       "--adapter-latency: 256 is not a latency timer in milliseconds (0..255)"},
      {{"--adapter-latency", "1.5"},
       "--adapter-latency: 1.5 is not a latency timer in milliseconds (0..255)"},
      {{"--seed", "0x"}, "--seed: 0x is not a number (0..18446744073709551615)"},
      {{"--seed", "0x-1"}, "--seed: 0x-1 is not a number (0..18446744073709551615)"},
      {{"--com", "+1"}, "--com: +1 is not a port number (1..2)"},
      {{"--seed", "18446744073709551616"},
       "--seed: 18446744073709551616 is not a number (0..18446744073709551615)"},
      {{"--corrupt", "1.5"}, "--corrupt: 1.5 is not a probability (0..1)"},
      {{"--drop", "-0.1"}, "--drop: -0.1 is not a probability (0..1)"},
      {{"--noise", "nan"}, "--noise: nan is not a probability (0..1)"},
      {{"--lose-echo", " 0.1"}, "--lose-echo:  0.1 is not a probability (0..1)"},
      {{"--nak", ""}, "--nak: '' is not a probability (0..1)"},
      {{"--echo-noise", "2"}, "--echo-noise: 2 is not a probability (0..1)"},
      {{"--alter-echo", "x"}, "--alter-echo: x is not a probability (0..1)"},
      {{"--resfail-ack", "0"}, "--resfail-ack: 0 is not a count of acknowledgements (1..2)"},
      {{"--resfail-ack", "3"}, "--resfail-ack: 3 is not a count of acknowledgements (1..2)"},
      {{"--stall-after", "-1"}, "--stall-after: -1 is not a time in seconds (0..1000000)"},
      {{"--flood-after", ""}, "--flood-after: '' is not a time in seconds (0..1000000)"},
      {{"--no-pacing=1"}, "--no-pacing takes no value"},
      {{"--stats"}, "--stats needs a value"},
      {{"--stats="}, "--stats: '' is not a file name"},
      {{"--link", ""}, "--link: '' is not a path"},
      {{"--link", "/tmp/l", "--vanish-after", "2s"},
       "--vanish-after: 2s is not a time in seconds (0..1000000)"},
      {{"--vanish-after", "1"}, "--vanish-after needs --link PATH"},
      {{"--link", "/tmp/l", "--return-after", "1"}, "--return-after needs --vanish-after"},
      {{"--replay", ""}, "--replay: '' is not a trace file"},
      {{"--replay"}, "--replay needs a value"},
      {{"--replay-once"}, "--replay-once needs --replay FILE"},
      {{"--replay-once=1", "--replay", "t"}, "--replay-once takes no value"},
  };
  for (const BadCase& c : kCases) {
    Options o;
    // Starts empty for each row, so a refusal that gives no reason fails the comparison below.
    std::string why;
    EXPECT_FALSE(ParseOptions(c.args, &o, &why)) << ::testing::PrintToString(c.args);
    // Compared whole: a change to the wording, to a range or to the order of the suggested names
    // has to be made here too.
    EXPECT_EQ(why, c.why) << ::testing::PrintToString(c.args);
  }
}

// What the program prints and returns for a command line that ends before
// the simulator starts.
struct ProgramCase {
  // The arguments alone, without the program's name.
  Args args;
  // What RunSimulator returns: 0 after help or version, 2 for a command line that is refused.
  // Trouble with a file gives 1, as a later test checks.
  int status;
  std::string out;  // stdout begins with it
  std::string err;  // stderr, whole
};

TEST(Options, HelpVersionAndBadValuesEndTheProgramAsGnuProgramsDo) {
  // Follows the message on stderr whenever the command line itself is wrong. The file errors
  // tested further down come without it.
  const std::string hint = "Try 'ecu-sim --help' for more information.\n";
  const ProgramCase kCases[] = {
      {{"-h"}, 0, "usage: ecu-sim [options] [-- COMMAND [ARG...]]\n", ""},
      {{"--help"}, 0, "usage: ecu-sim [options] [-- COMMAND [ARG...]]\n", ""},
      {{"--version"}, 0, "ecu-sim (TOLV) " TOLV_VERSION "\n", ""},
      {{"--faults", "200"},
       2,
       "",
       "ecu-sim: --faults: 200 is not a fault number (0..127)\n" + hint},
      {{"--com", "9"}, 2, "", "ecu-sim: --com: 9 is not a port number (1..2)\n" + hint},
      {{"--bogus"}, 2, "", "ecu-sim: unknown option --bogus\n" + hint},
  };
  for (const ProgramCase& c : kCases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    // The simulator runs inside the test process, so its output has to be caught around the call.
    // Both captures are fetched before anything is checked, which also gives the streams back to
    // the test framework.
    const int status = RunSimulator(c.args);
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, c.status);
    // Only the beginning is compared, because the help goes on after its usage line.
    EXPECT_EQ(out.substr(0, c.out.size()), c.out);
    // An empty expectation would match the beginning of any output, so here it is taken to mean
    // that nothing at all was printed.
    if (c.out.empty()) {
      EXPECT_EQ(out, "");
    }
    // Compared whole, so help and version must leave stderr empty.
    EXPECT_EQ(err, c.err);
  }
}

TEST(Options, VersionIsOneLineWithTheNameAndTheVersionLast) {
  // GNU's rule: the first line names the program, the version follows the last space.
  const std::string v = VersionText();
  // Stops before the next line, where size() - 1 would wrap around for an empty string.
  ASSERT_FALSE(v.empty());
  // The first newline is also the last character, which makes the text exactly one line that is
  // properly ended.
  EXPECT_EQ(v.find('\n'), v.size() - 1);
  // Searching backwards from position 0 can match only at the start, so this asks whether the text
  // begins with the name.
  EXPECT_EQ(v.rfind("ecu-sim ", 0), 0u);
  // Everything behind the last space, newline included, must be the version. This breaks if a word
  // is ever added after the version or the version itself contains a space.
  EXPECT_EQ(v.substr(v.rfind(' ') + 1), std::string(TOLV_VERSION) + "\n");
}

TEST(Options, AFileThatCannotBeUsedEndsTheProgramBeforeItServes) {
  // mkdtemp writes the unique name over the six X's, so this must be an array that can be changed,
  // not a pointer to a literal.
  char dir_template[] = "/tmp/ecu-sim-files-XXXXXX";
  ASSERT_NE(mkdtemp(dir_template), nullptr);
  const std::string dir = dir_template;
  // The command given to the simulator is to touch this file, so its existence would show that the
  // command was started.
  const std::string ran = dir + "/ran";
  // The directories above it do not exist, so opening it for writing fails with "No such file or
  // directory", whoever runs the test.
  const std::string stats = dir + "/no/such/dir/stats";
  const std::string missing = dir + "/missing.trace";
  const std::string bad = dir + "/bad.trace";
  std::ofstream(bad) << "# tolv trace 1, /dev/pts/3, 38400 8N1, 2026-12-22T14:03:11+01:00\n"
                        "0.165012 tx 09 80 00 00 00 89\n"
                        "0.166590 rx 09 80 00 00 00 89 09 24 02 00 0F 00 07 00 03 00\n"
                        "0.2 tx 09 81 00 00 00 8A\n";
  const struct {
    Args args;
    std::string err;
  } kCases[] = {
      {{"--stats", stats},
       "ecu-sim: --stats: cannot write " + stats + ": No such file or directory\n"},
      {{"--replay", missing}, "ecu-sim: --replay: " + missing + ": No such file or directory\n"},
      {{"--replay", bad},
       "ecu-sim: --replay: " + bad + ":4: not an event line (SECONDS tx|rx HH HH ...)\n"},
  };
  for (const auto& c : kCases) {
    Args args = c.args;
    // Each row gets the same command after its own options. The row is const, so the arguments are
    // put together in a copy.
    args.insert(args.end(), {"--", "touch", ran});
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    const int status = RunSimulator(args);
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string err = ::testing::internal::GetCapturedStderr();
    // The command line was well formed and the file was at fault, hence 1 and not the 2 of a usage
    // error.
    EXPECT_EQ(status, 1) << c.err;
    EXPECT_EQ(out, "");  // no line path: it never served
    EXPECT_EQ(err, c.err);
    // Makes the next check mean something: in a directory that had gone, the file would be missing
    // in any case.
    EXPECT_NE(access(dir.c_str(), F_OK), -1);
    // access returns -1 when the file does not exist, which is what is wanted here.
    EXPECT_EQ(access(ran.c_str(), F_OK), -1) << "the command ran";
  }
  // rmdir removes only an empty directory, so the trace file has to go first.
  unlink(bad.c_str());
  rmdir(dir.c_str());
}

TEST(Stats, OneLinePerCounterInTheFixedOrder) {
  // A Stats filled in by hand, so the format is tested without running a simulator. The counters
  // left alone must print as 0, not be left out.
  Stats s;
  s.ident = 1;
  s.farewell = 2;
  s.bad_frame = 3;
  s.bytes_out = 40;
  // The whole text is compared, so a new counter or a changed order must be entered here as well.
  // The seconds come last with three decimals, 1.5 as 1.500. The literals are joined by the
  // compiler, so the break between "bytes_in " and its 0 is not in the output.
  EXPECT_EQ(FormatStats(s, 1.5),
            "ident 1\nstatus 0\nfault_read 0\nfault_clear 0\nfault_clear_all 0\nlog_read 0\n"
            "log_start 0\nfarewell 2\nbad_frame 3\ncorrupted 0\ndropped 0\nnoise 0\nlost_echo 0\n"
            "nak 0\necho_noise 0\naltered_echo 0\ninserted 0\nlate 0\nother_answer 0\n"
            "bitflipped 0\nrefused_clear 0\nempty_answer 0\nflickered 0\nrepeated 0\nbytes_in "
            "0\nbytes_out 40\nseconds 1.500\n");
}

}  // namespace
}  // namespace sim
