/*
 * Keeps one set of counters for the whole process and turns it into text. Other code raises the
 * counters through the reference it is handed; at the end they are formatted in one string and
 * written to a file in one go. Zeroing comes first, since it wipes whatever was counted before.
 */
#include "sim/stats.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>

namespace sim {

namespace {

Stats g_stats;

}  // namespace

Stats& Counters() {
  return g_stats;
}

void StartStats() {
  // Assigned in place, so references handed out earlier stay valid.
  g_stats = Stats{};
}

std::string FormatStats(const Stats& s, double seconds) {
  // The order here is the order of the output; a counter missing from this table is never written.
  const std::pair<const char*, uint64_t> lines[] = {
      {"ident", s.ident},
      {"status", s.status},
      {"fault_read", s.fault_read},
      {"fault_clear", s.fault_clear},
      {"fault_clear_all", s.fault_clear_all},
      {"log_read", s.log_read},
      {"log_start", s.log_start},
      {"farewell", s.farewell},
      {"bad_frame", s.bad_frame},
      {"corrupted", s.corrupted},
      {"dropped", s.dropped},
      {"noise", s.noise},
      {"lost_echo", s.lost_echo},
      {"nak", s.nak},
      {"echo_noise", s.echo_noise},
      {"altered_echo", s.altered_echo},
      {"inserted", s.inserted},
      {"late", s.late},
      {"other_answer", s.other_answer},
      {"bitflipped", s.bitflipped},
      {"refused_clear", s.refused_clear},
      {"empty_answer", s.empty_answer},
      {"flickered", s.flickered},
      {"repeated", s.repeated},
      {"bytes_in", s.bytes_in},
      {"bytes_out", s.bytes_out},
  };
  std::string out;
  for (const auto& [name, value] : lines) {
    out += name;
    out += ' ';
    out += std::to_string(value);
    out += '\n';
  }
  // A point whatever the locale: the file is read by programs.
  char secs[32];
  // Three decimals: 1.5 gives 1.500. A number too long for the buffer leaves the value blank.
  const std::to_chars_result r =
      std::to_chars(secs, secs + sizeof secs, seconds, std::chars_format::fixed, 3);
  out += "seconds ";
  out.append(secs, r.ec == std::errc{} ? r.ptr : secs);
  out += '\n';
  return out;
}

bool WriteStats(const std::string& path, double seconds, std::string* why) {
  const std::string text = FormatStats(g_stats, seconds);
  FILE* f = std::fopen(path.c_str(), "w");
  if (f == nullptr) {
    *why = path + ": " + std::strerror(errno);
    return false;
  }
  const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  // Kept now because fclose may overwrite errno.
  const int saved = errno;
  // fclose comes first in the test so the file is closed even after a short write; it also
  // flushes, so a full disk may show only here.
  if (std::fclose(f) != 0 || !written) {
    *why = path + ": " + std::strerror(written ? errno : saved);
    return false;
  }
  return true;
}

}  // namespace sim
