/*
 * Turns the command line of ecu-sim into an Options value, or into one message saying what was
 * wrong with it. One table holds a row per option, with a setter that checks the option's text and
 * writes the field it stands for. The row's index plus 256 is the number getopt_long hands back,
 * which leads the parse straight to the setter. The parsers under the setters report a bad value
 * through Refuse, and the parse loop puts the option's name in front. Options that depend on each
 * other are checked last. getopt_long keeps its state in globals, so two parses must not overlap.
 */
#include "sim/options.h"

#include <getopt.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <iterator>
#include <string_view>
#include <type_traits>
#include <utility>

namespace sim {

namespace {

// What an option's value should have been, and the part of it that was not:
// "--faults: 200 is not a fault number (0..127)".
struct BadValue {
  // For a list or a pair this is just the part that failed, not the whole value.
  std::string given;
  // Printed right after "is not", so it has to be worded as a noun phrase.
  std::string expected;
};

using Setter = bool (*)(const std::string& value, Options* o, BadValue* bad);

// False after filling *bad with the text and what was expected.
bool Refuse(std::string_view given, std::string expected, BadValue* bad) {
  *bad = {std::string(given), std::move(expected)};
  // The constant result lets a parser end with "return Refuse(...)" or chain it behind ||, so that
  // filling in the reason and failing cannot come apart.
  return false;
}

// Starts with a space because it is appended directly to the words that name the value.
std::string Range(uint64_t min, uint64_t max) {
  return " (" + std::to_string(min) + ".." + std::to_string(max) + ")";
}

// A whole number in decimal or 0x-hex, min..max; nothing else in the text.
bool ParseNumber(std::string_view text, uint64_t min, uint64_t max, uint64_t* value) {
  // The prefix is cut off by hand because from_chars does not accept 0x even in base 16. A bare
  // "0x" is too short for the hex branch; it is read as decimal, stops at the x and is refused.
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  uint64_t v = 0;
  // The end is needed twice: from_chars reads no further, and a stop anywhere before it means that
  // something follows the number.
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, v, base);
  // from_chars reports a value beyond 64 bits as an error instead of wrapping it. It takes no sign
  // for an unsigned type and skips no spaces, so "-1", "+1" and " 1" are refused.
  if (text.empty() || error != std::errc{} || stop != end || v < min || v > max) return false;
  *value = v;
  return true;
}

// ParseNumber, or a refusal naming `what` and the range.
bool TakeNumber(std::string_view text, uint64_t min, uint64_t max, std::string_view what,
                uint64_t* value, BadValue* bad) {
  // Refuse runs only when the parse failed and its false becomes the result, so *value is written
  // on success only.
  return ParseNumber(text, min, max, value) ||
         Refuse(text, std::string(what) + Range(min, max), bad);
}

// A decimal real min..max (whole-numbered bounds); nothing else in the text.
bool TakeReal(const std::string& text, uint64_t min, uint64_t max, std::string_view what,
              double* value, BadValue* bad) {
  // strtod sets errno on a failure but does not clear it on success, so an old error would
  // otherwise refuse a good number.
  errno = 0;
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  // strtod would skip a leading space, so that is tested apart. The range is written as a negated
  // "inside" test because every comparison with a NaN is false: "nan" fails it and is refused,
  // where "v < min || v > max" would let it through. "inf" fails on the upper bound.
  if (text.empty() || text[0] == ' ' || errno != 0 || end != text.c_str() + text.size() ||
      !(v >= static_cast<double>(min) && v <= static_cast<double>(max))) {
    return Refuse(text, std::string(what) + Range(min, max), bad);
  }
  *value = v;
  return true;
}

bool TakeProbability(const std::string& text, double* p, BadValue* bad) {
  return TakeReal(text, 0, 1, "a probability", p, bad);
}

// P,N: a probability and a whole number min..max (a `what`).
bool TakeProbabilityAnd(const std::string& text, uint64_t min, uint64_t max, std::string_view what,
                        double* p, int* n, BadValue* bad) {
  const size_t comma = text.find(',');
  if (comma == std::string::npos) {
    return Refuse(text,
                  "P," + std::string(what) + " (a probability, a comma, " + std::string(what) + ")",
                  bad);
  }
  uint64_t v = 0;
  // The probability is checked first, so with both halves bad it is the one reported. It gets a
  // substr copy because strtod needs a terminated string, while the number is read from a view. *p
  // is already written when the number fails: "0.5,0" with min 1 leaves 0.5 in it and returns
  // false.
  if (!TakeProbability(text.substr(0, comma), p, bad) ||
      !TakeNumber(std::string_view(text).substr(comma + 1), min, max, what, &v, bad)) {
    return false;
  }
  *n = static_cast<int>(v);
  return true;
}

bool TakeSeconds(const std::string& text, double* seconds, BadValue* bad) {
  return TakeReal(text, 0, 1000000, "a time in seconds", seconds, bad);
}

bool TakeText(const std::string& text, std::string_view what, std::string* out, BadValue* bad) {
  if (text.empty()) return Refuse(text, std::string(what), bad);
  *out = text;
  return true;
}

// The parts are views into the text, which must outlive them. Empty parts are kept, so "1,,2"
// gives "1", "" and "2", and an empty text gives one empty part; the number and kind parsers then
// refuse the empty part.
std::vector<std::string_view> SplitCommas(std::string_view text) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    const size_t comma = text.find(',', start);
    // At the last part comma is npos, and substr cuts the huge count down to what is left.
    parts.push_back(text.substr(start, comma - start));
    if (comma == std::string_view::npos) return parts;
    start = comma + 1;
  }
}

// KIND,P: a request kind among `kinds` (their names, "a, b or c" in the
// refusal) and a probability.
bool TakeKindAndProbability(const std::string& text, std::span<const RequestKind> kinds,
                            RequestKind* kind, double* p, BadValue* bad) {
  // Builds the list for the refusal: four kinds come out as "ident, status, faults or log".
  std::string names;
  for (size_t i = 0; i < kinds.size(); ++i) {
    names += (i == 0 ? "" : i + 1 == kinds.size() ? " or " : ", ");
    names += KindName(kinds[i]);
  }
  const std::string expected = "KIND,P (KIND " + names + ", P a probability 0..1)";
  const size_t comma = text.find(',');
  if (comma == std::string::npos) return Refuse(text, expected, bad);
  const RequestKind named = KindNamed(std::string_view(text).substr(0, comma));
  // KindNamed returns kCount for an unknown name. As that is not among the kinds passed in, this
  // one search refuses unknown names and known but unsuitable ones alike.
  if (std::find(kinds.begin(), kinds.end(), named) == kinds.end()) {
    return Refuse(text, expected, bad);
  }
  *kind = named;
  return TakeProbability(text.substr(comma + 1), p, bad);
}

// KIND[,KIND...]: request kinds, one bit each.
bool TakeKinds(const std::string& text, unsigned* bits, BadValue* bad) {
  *bits = 0;
  for (std::string_view part : SplitCommas(text)) {
    const RequestKind kind = KindNamed(part);
    if (kind == RequestKind::kCount) {
      return Refuse(part, "a request kind (ident, status, faults, clear, log, stlog, farewell)",
                    bad);
    }
    *bits |= KindBit(kind);
  }
  return true;
}

// Appends to the list, so an option given twice adds up: "--faults 1,2 --faults 3" stores 1, 2 and
// 3.
bool TakeFaultList(const std::string& text, std::vector<int>* faults, BadValue* bad) {
  for (std::string_view part : SplitCommas(text)) {
    uint64_t n;
    if (!TakeNumber(part, 0, kFaultCount - 1, "a fault number", &n, bad)) return false;
    faults->push_back(static_cast<int>(n));
  }
  return true;
}

bool TakeIdent(const std::string& text, std::array<uint16_t, 4>* words, BadValue* bad) {
  const auto parts = SplitCommas(text);
  // The count is checked before the loop because parts[i] and (*words)[i] share one index.
  if (parts.size() != words->size()) return Refuse(text, "four words W0,W1,W2,W3", bad);
  for (size_t i = 0; i < parts.size(); ++i) {
    uint64_t w;
    if (!TakeNumber(parts[i], 0, 0xFFFF, "a word", &w, bad)) return false;
    (*words)[i] = static_cast<uint16_t>(w);
  }
  return true;
}

// K=V with K in 0..max_index (a `what`) and V a 16-bit raw value.
bool TakeWordSetting(const std::string& text, uint64_t max_index, std::string_view what,
                     size_t* index, uint16_t* value, BadValue* bad) {
  const size_t eq = text.find('=');
  if (eq == std::string::npos) return Refuse(text, "K=V", bad);
  uint64_t k;
  uint64_t v;
  // Both outputs are written only after both halves have passed, so a caller may leave its
  // variables unset and read them after true. "3=0x1F4" gives index 3 and value 500.
  if (!TakeNumber(std::string_view(text).substr(0, eq), 0, max_index, what, &k, bad) ||
      !TakeNumber(std::string_view(text).substr(eq + 1), 0, 0xFFFF, "a raw value", &v, bad)) {
    return false;
  }
  *index = static_cast<size_t>(k);
  *value = static_cast<uint16_t>(v);
  return true;
}

// The field of Options that a path of members reaches: &Options::inject,
// &InjectSettings::drop.
template <auto first, auto... rest>
auto& Field(auto& object) {
  // Each step follows one member pointer and passes the rest of the path on. It returns a
  // reference all the way, so the setters write into the Options they were given and not into a
  // copy.
  if constexpr (sizeof...(rest) == 0) {
    return object.*first;
  } else {
    return Field<rest...>(object.*first);
  }
}

// The setters of the options of one shape, each for the field at `path`.
template <auto... path>
bool SetProbability(const std::string& v, Options* o, BadValue* bad) {
  return TakeProbability(v, &Field<path...>(*o), bad);
}

template <auto... path>
bool SetSeconds(const std::string& v, Options* o, BadValue* bad) {
  return TakeSeconds(v, &Field<path...>(*o), bad);
}

template <const char* what, auto... path>
bool SetText(const std::string& v, Options* o, BadValue* bad) {
  return TakeText(v, what, &Field<path...>(*o), bad);
}

// A whole number min..max (a `what`) into a field of its own type.
template <uint64_t min, uint64_t max, const char* what, auto... path>
bool SetNumber(const std::string& v, Options* o, BadValue* bad) {
  // The value is parsed as 64 bits and then cast to the field's type, which the cast does not
  // check. The bounds given in the table must therefore fit that type.
  uint64_t n = 0;
  if (!TakeNumber(v, min, max, what, &n, bad)) return false;
  auto& field = Field<path...>(*o);
  // decltype of a reference variable is a reference type, so the reference is removed to cast to
  // the plain type.
  field = static_cast<std::remove_reference_t<decltype(field)>>(n);
  return true;
}

// A flag: the field becomes `value`.
template <bool value, auto... path>
bool SetFlag(const std::string&, Options* o, BadValue*) {
  Field<path...>(*o) = value;
  return true;
}

// These are named arrays because a string literal cannot be a template argument, while the address
// of an array with static storage can.
constexpr char kFileName[] = "a file name";
constexpr char kPath[] = "a path";
constexpr char kTraceFile[] = "a trace file";
constexpr char kCounterValue[] = "a counter value";
constexpr char kPortNumber[] = "a port number";
constexpr char kMilliseconds[] = "a time in milliseconds";
constexpr char kLatencyTimer[] = "a latency timer in milliseconds";
constexpr char kAcknowledgements[] = "a count of acknowledgements";

struct OptionRule {
  const char* name;  // the long name, without its two dashes
  bool takes_value;
  // Called with the option's text; false means that it filled in the BadValue.
  Setter set;
};

// One row per option, in the order of the usage text. A flag's setter gets an
// empty value.
const OptionRule kOptions[] = {
    {"ident", true,
     [](const std::string& v, Options* o, BadValue* bad) {
       return TakeIdent(v, &o->model.version, bad);
     }},
    {"faults", true,
     [](const std::string& v, Options* o, BadValue* bad) {
       return TakeFaultList(v, &o->model.faults, bad);
     }},
    {"sticky", true,
     [](const std::string& v, Options* o, BadValue* bad) {
       return TakeFaultList(v, &o->model.sticky, bad);
     }},
    {"word", true,
     [](const std::string& v, Options* o, BadValue* bad) {
       size_t k;
       uint16_t w;
       if (!TakeWordSetting(v, kLogWordCount - 1, "a log word number", &k, &w, bad)) return false;
       // Giving the optional a value, 0 included, is what holds the word; words not named stay
       // empty and follow the engine model.
       o->model.fixed_words[k] = w;
       return true;
     }},
    {"status-word", true,
     [](const std::string& v, Options* o, BadValue* bad) {
       size_t k;
       uint16_t w;
       // The highest index comes from the array itself, 4 for five words, so the check follows the
       // array's size.
       if (!TakeWordSetting(v, o->model.status.size() - 1, "a status word number", &k, &w, bad)) {
         return false;
       }
       o->model.status[k] = w;
       return true;
     }},
    {"counter-start", true,
     SetNumber<0, kCounterPeriod - 1, kCounterValue, &Options::model,
               &ModelSettings::counter_start>},
    {"com", true, SetNumber<1, 2, kPortNumber, &Options::com>},
    {"no-pacing", false, SetFlag<false, &Options::pacing>},
    {"turnaround", true, SetNumber<0, 60000, kMilliseconds, &Options::turnaround_ms>},
    {"adapter-latency", true, SetNumber<0, 255, kLatencyTimer, &Options::adapter_latency_ms>},
    {"seed", true,
     [](const std::string& v, Options* o, BadValue* bad) {
       uint64_t n;
       if (!TakeNumber(v, 0, UINT64_MAX, "a number", &n, bad)) return false;
       // One number seeds all three generators' settings, so a single option repeats a whole run's
       // random choices. The protocol mixes it with a different constant for each behaviour, which
       // keeps those draws apart.
       o->model.seed = o->inject.seed = o->protocol.seed = n;
       return true;
     }},
    {"corrupt", true, SetProbability<&Options::inject, &InjectSettings::corrupt>},
    {"drop", true, SetProbability<&Options::inject, &InjectSettings::drop>},
    {"noise", true, SetProbability<&Options::inject, &InjectSettings::noise>},
    {"lose-echo", true, SetProbability<&Options::inject, &InjectSettings::lose_echo>},
    {"nak", true, SetProbability<&Options::inject, &InjectSettings::nak>},
    {"echo-noise", true, SetProbability<&Options::inject, &InjectSettings::echo_noise>},
    {"alter-echo", true, SetProbability<&Options::inject, &InjectSettings::alter_echo>},
    {"insert-byte", true, SetProbability<&Options::inject, &InjectSettings::insert_byte>},
    {"late-answer", true,
     [](const std::string& v, Options* o, BadValue* bad) {
       return TakeProbabilityAnd(v, 1, 60000, "MS", &o->inject.late_answer, &o->inject.late_ms,
                                 bad);
     }},
    {"other-answer", true, SetProbability<&Options::inject, &InjectSettings::other_answer>},
    {"inject-on", true,
     [](const std::string& v, Options* o, BadValue* bad) {
       return TakeKinds(v, &o->inject.kinds, bad);
     }},
    {"refuse-clear", false, SetFlag<true, &Options::protocol, &ProtocolSettings::refuse_clear>},
    {"bitflip", true,
     [](const std::string& v, Options* o, BadValue* bad) {
       return TakeProbabilityAnd(v, 1, 16, "N", &o->inject.bitflip, &o->inject.bitflip_bits, bad);
     }},
    {"empty-answer", true,
     [](const std::string& v, Options* o, BadValue* bad) {
       // These are the four kinds for which AsTheEcuSendsIt draws an empty answer; it returns
       // before that draw for the others, where a probability would have no effect.
       static constexpr RequestKind kData[] = {RequestKind::kIdent, RequestKind::kStatus,
                                               RequestKind::kFaultRead, RequestKind::kLog};
       RequestKind kind = RequestKind::kCount;
       double p = 0.0;
       if (!TakeKindAndProbability(v, kData, &kind, &p, bad)) return false;
       // Stored per kind, so another KIND adds to the earlier ones and the same KIND again
       // replaces its probability.
       o->protocol.empty_answer[static_cast<size_t>(kind)] = p;
       return true;
     }},
    {"flicker", true,
     [](const std::string& v, Options* o, BadValue* bad) {
       FlickerBit f;
       const size_t comma = v.find(',');
       if (comma == std::string::npos) {
         return Refuse(v, "BIT,P (a fault number 0..127, a comma, a probability)", bad);
       }
       uint64_t n = 0;
       if (!TakeNumber(std::string_view(v).substr(0, comma), 0, kFaultCount - 1, "a fault number",
                       &n, bad) ||
           !TakeProbability(v.substr(comma + 1), &f.probability, bad)) {
         return false;
       }
       f.fault = static_cast<int>(n);
       // Added only once both halves are good. The same BIT given twice makes two entries that are
       // drawn separately, and when both hit in one fault read the two flips cancel out.
       o->protocol.flicker.push_back(f);
       return true;
     }},
    {"repeat-answer", true, SetProbability<&Options::protocol, &ProtocolSettings::repeat_answer>},
    {"resfail-ack", true,
     SetNumber<1, 2, kAcknowledgements, &Options::protocol, &ProtocolSettings::resfail_ack>},
    {"silent", false, SetFlag<true, &Options::silent>},
    {"stats", true, SetText<kFileName, &Options::stats_path>},
    {"answer-log", true, SetText<kFileName, &Options::answer_log_path>},
    {"link", true, SetText<kPath, &Options::link_path>},
    {"vanish-after", true, SetSeconds<&Options::vanish_after>},
    {"return-after", true, SetSeconds<&Options::return_after>},
    {"stall-after", true, SetSeconds<&Options::stall_after>},
    {"flood-after", true, SetSeconds<&Options::flood_after>},
    {"replay", true, SetText<kTraceFile, &Options::replay_path>},
    {"replay-once", false, SetFlag<true, &Options::replay_once>},
    {"help", false, SetFlag<true, &Options::help>},
    {"version", false, SetFlag<true, &Options::version>},
};

constexpr size_t kOptionCount = std::size(kOptions);
constexpr int kFirstLongValue = 256;  // getopt_long's value for kOptions[0], beyond any character

// The row -h stands for.
size_t HelpRow() {
  // Looked up by name, so that rows can be moved or added without breaking -h.
  for (size_t i = 0; i < kOptionCount; ++i) {
    if (std::string_view(kOptions[i].name) == "help") return i;
  }
  return kOptionCount;
}

// getopt_long's table of kOptions, ending in its row of zeros.
std::array<option, kOptionCount + 1> LongOptions() {
  std::array<option, kOptionCount + 1> table{};
  for (size_t i = 0; i < kOptionCount; ++i) {
    // With a null flag pointer getopt_long returns the last member instead of storing it
    // somewhere, and that number leads back to the row.
    table[i] = {kOptions[i].name, kOptions[i].takes_value ? required_argument : no_argument,
                nullptr, kFirstLongValue + static_cast<int>(i)};
  }
  return table;
}

// The long options that `arg` (--NAME or --NAME=VALUE) begins, as "--a, --b".
std::string Readings(std::string_view arg) {
  // Without a '=' find gives npos and substr keeps the whole name. "--sta=5" is cut to "sta" and
  // yields "--status-word, --stats, --stall-after".
  std::string_view name = arg.substr(2);
  name = name.substr(0, name.find('='));
  std::string readings;
  for (const OptionRule& rule : kOptions) {
    if (std::string_view(rule.name).substr(0, name.size()) == name) {
      readings += (readings.empty() ? "--" : ", --") + std::string(rule.name);
    }
  }
  return readings;
}

// The reason for an option getopt_long returned '?' or ':' for, `arg` being
// the argument it read.
std::string Refusal(int result, int which, std::string_view arg) {
  // For a known option with a missing or an unwanted value, getopt_long leaves the option's own
  // number in optopt, so the row gives its full name even if it was typed shortened.
  if (which >= kFirstLongValue) {
    const std::string name = std::string("--") + kOptions[which - kFirstLongValue].name;
    return name + (result == ':' ? " needs a value" : " takes no value");
  }
  // An unknown option and a prefix of several both come back as '?' with no option.
  const std::string readings = arg.substr(0, 2) == "--" ? Readings(arg) : "";
  // A comma means two or more readings; option names contain none themselves.
  if (readings.find(',') != std::string::npos) {
    return "ambiguous option " + std::string(arg) + " (" + readings + ")";
  }
  return "unknown option " + std::string(arg);
}

// Checks what the options have given together.
bool CheckTogether(const Options& o, std::string* why) {
  // A negative time counts as not given. The options accept 0 and up, so "--vanish-after 0" is a
  // given time and needs its link as well.
  if (o.vanish_after >= 0.0 && o.link_path.empty()) {
    // The comma operator stores the message and then returns false, here and in ParseOptions.
    return *why = "--vanish-after needs --link PATH", false;
  }
  if (o.return_after >= 0.0 && o.vanish_after < 0.0) {
    return *why = "--return-after needs --vanish-after", false;
  }
  if (o.replay_once && o.replay_path.empty()) {
    return *why = "--replay-once needs --replay FILE", false;
  }
  return true;
}

}  // namespace

// On false *out may already hold what the options before the bad one set, so it is to be used only
// after true.
bool ParseOptions(std::span<const std::string> args, Options* out, std::string* why) {
  *out = Options{};
  // getopt_long wants the program's name first and writable strings.
  std::vector<std::string> words{"ecu-sim"};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // argv points into the strings of words, so words must not change from here on.
  argv.reserve(words.size() + 1);
  for (std::string& w : words) argv.push_back(w.data());
  // The array ends in a null pointer, as main's argv does.
  argv.push_back(nullptr);
  const int argc = static_cast<int>(words.size());
  static const std::array<option, kOptionCount + 1> kLong = LongOptions();
  optind = 0;  // glibc starts over, forgetting any earlier parse
  opterr = 0;  // the refusal below is the one message
  // Follows getopt_long's own position: "--seed 5" moves from word 1 to 3, "--seed=5" to 2. A "--"
  // that is the value of an option is stepped over this way and not taken for the start of the
  // command.
  for (size_t at = 1; at < words.size(); at = static_cast<size_t>(optind)) {
    const std::string& arg = words[at];
    // This and the next check come before the call because getopt_long returns -1 for such words.
    // With them out of the way its result is '?', ':', 'h' or a row's number, which the row
    // calculation below relies on.
    if (arg == "--") {
      out->command.assign(words.begin() + static_cast<std::ptrdiff_t>(at) + 1, words.end());
      if (out->command.empty()) return *why = "-- needs a command after it", false;
      break;
    }
    if (arg.empty() || arg[0] != '-') {
      return *why = "unexpected argument " + arg + " (a command goes after --)", false;
    }
    // -h is the one short option: anything else after a single dash, -hx among
    // them, is refused whole rather than read as a bundle of letters.
    if (arg[1] != '-' && arg != "-h") return *why = "unknown option " + arg, false;
    // '+': stop at the first word that is no option; ':': a missing value is ':'.
    const int result = getopt_long(argc, argv.data(), "+:h", kLong.data(), nullptr);
    if (result == '?' || result == ':') return *why = Refusal(result, optopt, arg), false;
    const size_t row = result == 'h' ? HelpRow() : static_cast<size_t>(result - kFirstLongValue);
    // optarg is null for a flag, and a std::string must not be built from a null pointer.
    const std::string value = optarg != nullptr ? optarg : "";
    BadValue bad;
    // The message joins name, given and expected: "--late-answer 0.5,0" becomes "--late-answer: 0
    // is not MS (1..60000)". An empty value is shown as '' so that the sentence has no hole.
    if (!kOptions[row].set(value, out, &bad)) {
      *why = std::string("--") + kOptions[row].name + ": " +
             (bad.given.empty() ? "''" : bad.given) + " is not " + bad.expected;
      return false;
    }
    // As with any GNU program, what follows --help or --version is not looked at.
    if (out->help || out->version) return true;
  }
  // Done after the loop because the options may come in any order: --vanish-after may stand before
  // the --link it needs.
  return CheckTogether(*out, why);
}

// Written by hand beside kOptions: a new row, or a changed range there, has to be entered here as
// well.
std::string UsageText() {
  return "usage: ecu-sim [options] [-- COMMAND [ARG...]]\n"
         "  Simulates the K5-TR engine control unit on a pseudo-terminal. Without a\n"
         "  command it prints the line's path and serves until SIGINT or SIGTERM; with\n"
         "  one it runs it with TOLV_COM1 (or TOLV_COM2) set to that path.\n"
         "options (N and V decimal or 0x-hex, P a probability 0..1):\n"
         "  --ident W0,W1,W2,W3     identification words (default 2,15,7,3)\n"
         "  --faults N,N...         faults stored at start (0..127)\n"
         "  --sticky N,N...         faults stored and set again after every clear\n"
         "  --word K=V              hold log word K (0..15) at raw value V\n"
         "  --status-word K=V       status word K (0..4) is V\n"
         "  --counter-start N       the 5 ms time counter starts at N (0..45017)\n"
         "  --com 1|2               put the path in TOLV_COM1 or TOLV_COM2\n"
         "  --no-pacing             send bytes at once, not at the line's baud\n"
         "  --turnaround MS         wait before answering (default 1)\n"
         "  --adapter-latency MS    hand the tester what the line sends in bursts, at\n"
         "                          most every MS ms or when 62 bytes wait, as a USB\n"
         "                          converter does (0..255, default 0: none)\n"
         "  --seed N                seed for the engine model and the line faults\n"
         "  --corrupt P             alter one byte of an answer\n"
         "  --drop P                leave a request unanswered\n"
         "  --noise P               put a stray byte ahead of an answer\n"
         "  --lose-echo P           leave out one echoed byte of a request\n"
         "  --nak P                 answer with a first byte other than 09\n"
         "  --echo-noise P          put a stray byte ahead of a request's echo\n"
         "  --alter-echo P          alter one echoed byte of a request\n"
         "  --insert-byte P         put a byte, most often 00, into an answer\n"
         "  --late-answer P,MS      send an answer MS ms after its request (1..60000)\n"
         "  --other-answer P        send a valid answer of another request instead\n"
         "  --refuse-clear          acknowledge every clear and keep the faults\n"
         "  --bitflip P,N           flip N bits of an answer (1..16)\n"
         "  --inject-on KIND,...    put the faults above only into answers to these\n"
         "                          requests (ident, status, faults, clear, log,\n"
         "                          stlog, farewell), and none into echoes\n"
         "  --empty-answer KIND,P   answer ident, status, faults or log with 09 09\n"
         "                          alone, no data (given again for another KIND)\n"
         "  --flicker BIT,P         show fault BIT the other way in a fault read\n"
         "                          (given again for another BIT)\n"
         "  --repeat-answer P       send an answer sent before to the same request again\n"
         "  --resfail-ack 1|2       answer a clear with 09, or with 09 09 (default 1)\n"
         "  --silent                echo, but never answer\n"
         "  --stats FILE            write the counters to FILE at exit\n"
         "  --answer-log FILE       write each answer of the model to FILE as it is made\n"
         "  --link PATH             keep a symlink PATH pointing at the line\n"
         "  --vanish-after SEC      close the line after SEC seconds (needs --link)\n"
         "  --return-after SEC      open a new line SEC seconds after vanishing\n"
         "  --stall-after SEC       stop taking the tester's bytes after SEC seconds\n"
         "  --flood-after SEC       send bytes as fast as the tester takes them after SEC\n"
         "                          seconds\n"
         "  --replay FILE           answer from a trace the tester recorded (TOLV_TRACE)\n"
         "  --replay-once           with --replay: silence once a frame's answers are used\n"
         "                          up, instead of its last answer again\n"
         "  -h, --help              print this text and exit\n"
         "  --version               print the program's version and exit\n"
         "The manual page ecu-sim(1) tells more, with examples.\n";
}

std::string VersionText() {
  // TOLV_VERSION is joined to its neighbours at compile time, so it must be a macro that expands
  // to a string literal.
  return "ecu-sim (TOLV) " TOLV_VERSION "\n";
}

}  // namespace sim
