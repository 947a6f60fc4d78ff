/*
 * Appends one text line per logged answer to a file: monotonic time, the request's kind, then the
 * reply's data in hex. StartAnswerLog opens the file, emptying an existing one; until it succeeds,
 * LogAnswer returns at once. Both share one descriptor, with no lock around it.
 */
#include "sim/answer_log.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace sim {
namespace {

// -1 while no log is open, also after a failed open.
int g_log = -1;

}  // namespace

bool StartAnswerLog(const std::string& path, std::string* why) {
  if (g_log >= 0) close(g_log);
  g_log = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666);
  if (g_log < 0) {
    *why = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

const char* CountedKind(std::span<const uint8_t> request) {
  // The cases below read as far as request[4]; anything shorter has no kind.
  if (request.size() < 5) return "";
  switch (request[1]) {
    case 0x80:
      return "ident";
    case 0x81:
      return "status";
    case 0x83:
      if (request[2] == 0x00) return "fault_read";
      return request[3] == 0xFF && request[4] == 0xFF ? "fault_clear_all" : "fault_clear";
    case 0x84:
      return "log_read";
    case 0x85:
      return "log_start";
    case 0x86:
      return "farewell";
    default:
      return "";
  }
}

void LogAnswer(std::span<const uint8_t> request, std::span<const uint8_t> reply) {
  if (g_log < 0) return;
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  // The prefix takes at most 63 characters and 256 data bytes take 768, so the newline lands on
  // the last element, 831.
  char line[64 + 3 * 256];
  int n = std::snprintf(line, 64, "%lld.%09ld %s", static_cast<long long>(t.tv_sec), t.tv_nsec,
                        CountedKind(request));
  // The data bytes: what follows 09 and the checksum.
  for (size_t i = 2; i < reply.size() && i < 258; ++i) {
    n += std::snprintf(line + n, 4, " %02X", reply[i]);
  }
  line[n++] = '\n';
  // One write a line: a reader never sees half of one.
  [[maybe_unused]] const ssize_t written = write(g_log, line, static_cast<size_t>(n));
}

}  // namespace sim
