// The recordings' files: created at start, written a batch of whole lines at
// a time.
#include "platform/recording.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/clock.h"

namespace platform {

namespace {

constexpr size_t kBatchBytes = size_t{16} * 1024;
constexpr uint64_t kMaxWaitNs = 1'000'000'000;

std::string Named(const RecordingFile& file) {
  return file.variable + "=" + file.path;
}

// Stops the recording with the reason, after cutting the file back to the
// last whole line written.
void StopWriting(RecordingFile* file, int err, off_t whole_end) {
  if (whole_end >= 0 && ftruncate(file->fd, whole_end) != 0) {
    // A file that cannot be cut keeps the part line; the error says why it ends.
  }
  file->error = Named(*file) + ": cannot write: " + std::strerror(err);
  file->pending.clear();
}

}  // namespace

bool OpenRecordingFile(const char* variable, RecordingFile* file, std::string* why) {
  file->variable = variable;
  const char* value = std::getenv(variable);
  file->path = value != nullptr ? value : "";
  file->fd = -1;
  file->pending.clear();
  file->error.clear();
  if (file->path.empty()) return true;
  // Not blocking: a FIFO nobody reads must not hold up the start.
  const int fd = open(file->path.c_str(),
                      O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
  if (fd < 0) {
    *why = Named(*file) + ": cannot create: " + std::strerror(errno);
    file->path.clear();
    return false;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  file->fd = fd;
  file->written_at_ns = MonotonicNs();
  return true;
}

bool Recording(const RecordingFile& file) {
  return file.fd >= 0 && file.error.empty();
}

void AddLine(RecordingFile* file, std::string_view line) {
  if (!Recording(*file)) return;
  file->pending.append(line);
  file->pending.push_back('\n');
}

void WritePendingLines(RecordingFile* file) {
  if (!Recording(*file) || file->pending.empty()) return;
  const off_t start = lseek(file->fd, 0, SEEK_CUR);
  size_t done = 0;
  while (done < file->pending.size()) {
    const ssize_t n = write(file->fd, file->pending.data() + done, file->pending.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    const int err = n < 0 ? errno : ENOSPC;
    const size_t line_end = file->pending.rfind('\n', done == 0 ? 0 : done - 1);
    const size_t whole = done == 0 || line_end == std::string::npos ? 0 : line_end + 1;
    StopWriting(file, err, start >= 0 ? start + static_cast<off_t>(whole) : -1);
    return;
  }
  file->pending.clear();
  file->written_at_ns = MonotonicNs();
}

void WriteLinesWhenDue(RecordingFile* file) {
  if (file->pending.size() >= kBatchBytes ||
      (!file->pending.empty() && MonotonicNs() - file->written_at_ns >= kMaxWaitNs)) {
    WritePendingLines(file);
  }
}

void CloseRecordingFile(RecordingFile* file) {
  if (file->fd < 0) return;
  WritePendingLines(file);
  if (close(file->fd) != 0 && file->error.empty()) {
    file->error = Named(*file) + ": cannot write: " + std::strerror(errno);
  }
  file->fd = -1;
  if (!file->error.empty()) std::fprintf(stderr, "tolv: %s\n", file->error.c_str());
}

std::string LocalIsoTime(long long seconds, int millis, bool with_millis) {
  const auto t = static_cast<time_t>(seconds);
  tm local{};
  localtime_r(&t, &local);
  char text[64];
  size_t n = strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
  if (with_millis)
    n += static_cast<size_t>(std::snprintf(text + n, sizeof text - n, ".%03d", millis));
  const long offset = local.tm_gmtoff;
  const long minutes = (offset < 0 ? -offset : offset) / 60;
  std::snprintf(text + n, sizeof text - n, "%c%02ld:%02ld", offset < 0 ? '-' : '+', minutes / 60,
                minutes % 60);
  return text;
}

std::string LocalIsoTimeNow(bool with_millis) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return LocalIsoTime(now.tv_sec, static_cast<int>(now.tv_nsec / 1000000), with_millis);
}

}  // namespace platform
