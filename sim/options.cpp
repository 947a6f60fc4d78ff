#include "sim/options.h"

#include <cerrno>
#include <cstdlib>
#include <string_view>

namespace sim {

namespace {

// A whole number in decimal or 0x-hex, min..max; nothing else in the text.
bool ParseNumber(std::string_view text, uint64_t min, uint64_t max, uint64_t* value) {
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  if (text.empty() || text.size() > 20) return false;
  uint64_t v = 0;
  for (char c : text) {
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return false;
    }
    if (v > (UINT64_MAX - static_cast<uint64_t>(digit)) / static_cast<uint64_t>(base)) {
      return false;
    }
    v = v * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
  }
  if (v < min || v > max) return false;
  *value = v;
  return true;
}

bool ParseReal(const std::string& text, double min, double max, double* value) {
  if (text.empty() || text[0] == ' ') return false;
  errno = 0;
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  if (errno != 0 || end != text.c_str() + text.size() || !(v >= min && v <= max)) return false;
  *value = v;
  return true;
}

std::vector<std::string_view> SplitCommas(std::string_view text) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    const size_t comma = text.find(',', start);
    parts.push_back(text.substr(start, comma - start));
    if (comma == std::string_view::npos) return parts;
    start = comma + 1;
  }
}

bool ParseFaultList(const std::string& text, std::vector<int>* faults) {
  for (std::string_view part : SplitCommas(text)) {
    uint64_t n;
    if (!ParseNumber(part, 0, kFaultCount - 1, &n)) return false;
    faults->push_back(static_cast<int>(n));
  }
  return true;
}

bool ParseVersion(const std::string& text, std::array<uint16_t, 4>* words) {
  const auto parts = SplitCommas(text);
  if (parts.size() != words->size()) return false;
  for (size_t i = 0; i < parts.size(); ++i) {
    uint64_t w;
    if (!ParseNumber(parts[i], 0, 0xFFFF, &w)) return false;
    (*words)[i] = static_cast<uint16_t>(w);
  }
  return true;
}

// K=V with K in 0..max_index and V a 16-bit raw value.
bool ParseWordSetting(const std::string& text, uint64_t max_index, size_t* index, uint16_t* value) {
  const size_t eq = text.find('=');
  if (eq == std::string::npos) return false;
  uint64_t k;
  uint64_t v;
  if (!ParseNumber(std::string_view(text).substr(0, eq), 0, max_index, &k)) return false;
  if (!ParseNumber(std::string_view(text).substr(eq + 1), 0, 0xFFFF, &v)) return false;
  *index = static_cast<size_t>(k);
  *value = static_cast<uint16_t>(v);
  return true;
}

using Setter = bool (*)(const std::string& value, Options* o);

struct OptionRule {
  std::string_view name;
  bool takes_value;
  Setter set;
};

bool SetProbability(const std::string& v, double* p) {
  return ParseReal(v, 0.0, 1.0, p);
}

const OptionRule kOptions[] = {
    {"--version", true,
     [](const std::string& v, Options* o) { return ParseVersion(v, &o->model.version); }},
    {"--faults", true,
     [](const std::string& v, Options* o) { return ParseFaultList(v, &o->model.faults); }},
    {"--sticky", true,
     [](const std::string& v, Options* o) { return ParseFaultList(v, &o->model.sticky); }},
    {"--word", true,
     [](const std::string& v, Options* o) {
       size_t k;
       uint16_t w;
       if (!ParseWordSetting(v, kLogWordCount - 1, &k, &w)) return false;
       o->model.fixed_words[k] = w;
       return true;
     }},
    {"--status-word", true,
     [](const std::string& v, Options* o) {
       size_t k;
       uint16_t w;
       if (!ParseWordSetting(v, o->model.status.size() - 1, &k, &w)) return false;
       o->model.status[k] = w;
       return true;
     }},
    {"--counter-start", true,
     [](const std::string& v, Options* o) {
       uint64_t n;
       if (!ParseNumber(v, 0, kCounterPeriod - 1, &n)) return false;
       o->model.counter_start = static_cast<uint32_t>(n);
       return true;
     }},
    {"--com", true,
     [](const std::string& v, Options* o) {
       uint64_t n;
       if (!ParseNumber(v, 1, 2, &n)) return false;
       o->com = static_cast<int>(n);
       return true;
     }},
    {"--no-pacing", false,
     [](const std::string&, Options* o) {
       o->pacing = false;
       return true;
     }},
    {"--turnaround", true,
     [](const std::string& v, Options* o) {
       uint64_t n;
       if (!ParseNumber(v, 0, 60000, &n)) return false;
       o->turnaround_ms = static_cast<int>(n);
       return true;
     }},
    {"--seed", true,
     [](const std::string& v, Options* o) {
       uint64_t n;
       if (!ParseNumber(v, 0, UINT64_MAX, &n)) return false;
       o->model.seed = o->inject.seed = n;
       return true;
     }},
    {"--corrupt", true,
     [](const std::string& v, Options* o) { return SetProbability(v, &o->inject.corrupt); }},
    {"--drop", true,
     [](const std::string& v, Options* o) { return SetProbability(v, &o->inject.drop); }},
    {"--noise", true,
     [](const std::string& v, Options* o) { return SetProbability(v, &o->inject.noise); }},
    {"--lose-echo", true,
     [](const std::string& v, Options* o) { return SetProbability(v, &o->inject.lose_echo); }},
    {"--nak", true,
     [](const std::string& v, Options* o) { return SetProbability(v, &o->inject.nak); }},
    {"--echo-noise", true,
     [](const std::string& v, Options* o) { return SetProbability(v, &o->inject.echo_noise); }},
    {"--alter-echo", true,
     [](const std::string& v, Options* o) { return SetProbability(v, &o->inject.alter_echo); }},
    {"--resfail-ack", true,
     [](const std::string& v, Options* o) {
       uint64_t n;
       if (!ParseNumber(v, 1, 2, &n)) return false;
       o->protocol.resfail_ack = static_cast<int>(n);
       return true;
     }},
    {"--silent", false,
     [](const std::string&, Options* o) {
       o->silent = true;
       return true;
     }},
    {"--stats", true,
     [](const std::string& v, Options* o) {
       o->stats_path = v;
       return !v.empty();
     }},
    {"--link", true,
     [](const std::string& v, Options* o) {
       o->link_path = v;
       return !v.empty();
     }},
    {"--vanish-after", true,
     [](const std::string& v, Options* o) { return ParseReal(v, 0.0, 1e6, &o->vanish_after); }},
    {"--return-after", true,
     [](const std::string& v, Options* o) { return ParseReal(v, 0.0, 1e6, &o->return_after); }},
    {"--stall-after", true,
     [](const std::string& v, Options* o) { return ParseReal(v, 0.0, 1e6, &o->stall_after); }},
    {"--flood-after", true,
     [](const std::string& v, Options* o) { return ParseReal(v, 0.0, 1e6, &o->flood_after); }},
    {"--help", false,
     [](const std::string&, Options* o) {
       o->help = true;
       return true;
     }},
};

const OptionRule* FindOption(std::string_view name) {
  for (const OptionRule& rule : kOptions) {
    if (rule.name == name) return &rule;
  }
  return nullptr;
}

}  // namespace

bool ParseOptions(std::span<const std::string> args, Options* out, std::string* why) {
  *out = Options{};
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--") {
      out->command.assign(args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
      if (out->command.empty()) return *why = "-- needs a command after it", false;
      break;
    }
    const size_t eq = arg.find('=');
    const std::string name = arg.substr(0, eq);
    const OptionRule* rule = FindOption(name);
    if (rule == nullptr) return *why = "unknown option " + arg, false;
    std::string value;
    if (eq != std::string::npos) {
      if (!rule->takes_value) return *why = name + " takes no value", false;
      value = arg.substr(eq + 1);
    } else if (rule->takes_value) {
      if (i + 1 >= args.size()) return *why = name + " needs a value", false;
      value = args[++i];
    }
    if (!rule->set(value, out)) return *why = "bad value for " + name + ": " + value, false;
  }
  if (out->vanish_after >= 0.0 && out->link_path.empty()) {
    return *why = "--vanish-after needs --link PATH", false;
  }
  if (out->return_after >= 0.0 && out->vanish_after < 0.0) {
    return *why = "--return-after needs --vanish-after", false;
  }
  return true;
}

std::string UsageText() {
  return "usage: ecu-sim [options] [-- COMMAND [ARG...]]\n"
         "  Simulates the K5-TR engine control unit on a pseudo-terminal. Without a\n"
         "  command it prints the line's path and serves until SIGINT or SIGTERM; with\n"
         "  one it runs it with TOLV_COM1 (or TOLV_COM2) set to that path.\n"
         "options (N and V decimal or 0x-hex, P a probability 0..1):\n"
         "  --version W0,W1,W2,W3   identification words (default 2,15,7,3)\n"
         "  --faults N,N...         faults stored at start (0..127)\n"
         "  --sticky N,N...         faults stored and set again after every clear\n"
         "  --word K=V              hold log word K (0..15) at raw value V\n"
         "  --status-word K=V       status word K (0..4) is V\n"
         "  --counter-start N       the 5 ms time counter starts at N (0..45017)\n"
         "  --com 1|2               put the path in TOLV_COM1 or TOLV_COM2\n"
         "  --no-pacing             send bytes at once, not at the line's baud\n"
         "  --turnaround MS         wait before answering (default 1)\n"
         "  --seed N                seed for the engine model and the line faults\n"
         "  --corrupt P             alter one byte of an answer\n"
         "  --drop P                leave a request unanswered\n"
         "  --noise P               put a stray byte ahead of an answer\n"
         "  --lose-echo P           leave out one echoed byte of a request\n"
         "  --nak P                 answer with a first byte other than 09\n"
         "  --echo-noise P          put a stray byte ahead of a request's echo\n"
         "  --alter-echo P          alter one echoed byte of a request\n"
         "  --resfail-ack 1|2       answer a clear with 09, or with 09 09 (default 1)\n"
         "  --silent                echo, but never answer\n"
         "  --stats FILE            write the counters to FILE at exit\n"
         "  --link PATH             keep a symlink PATH pointing at the line\n"
         "  --vanish-after SEC      close the line after SEC seconds (needs --link)\n"
         "  --return-after SEC      open a new line SEC seconds after vanishing\n"
         "  --stall-after SEC       stop taking the tester's bytes after SEC seconds\n"
         "  --flood-after SEC       send bytes as fast as the tester takes them after SEC\n"
         "                          seconds\n";
}

}  // namespace sim
