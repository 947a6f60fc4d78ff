// The recordings' files and their one writer: lines kept in memory, handed to
// the file a batch of whole lines at a time, never waiting on a reader.
#include "platform/recording.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/clock.h"
#include "platform/exit.h"

namespace platform {

namespace {

constexpr size_t kBatchBytes = size_t{16} * 1024;
constexpr uint64_t kMaxWaitNs = 1'000'000'000;
// Set aside on the disk beyond what is written: the closing lines (the
// trace's last word on what was lost, its end) always find room.
constexpr off_t kReserveBytes = 4096;
// A whole file written to a FIFO (the report) waits this long at most for
// its reader.
constexpr int kWholeFileWaitMs = 2000;

std::atomic<uint64_t> TimeBaseNs{0};
std::string SessionFolder;
std::vector<void (*)()> Writers;
// What each recording lost in the run, by its variable: kept past its close
// for the trace's last lines.
struct LossTotal {
  std::string variable;
  const char* unit;
  RecordingLoss lost;
};
std::vector<LossTotal> Totals;
void (*LossListener)(const RecordingFile&, const RecordingLoss&) = nullptr;

struct SessionName {
  const char* variable;
  const char* file;
};
constexpr SessionName kSessionNames[] = {
    {"TOLV_TRACE", "line.trace"}, {"TOLV_CSV", "values.csv"}, {"TOLV_REPORT", "report.html"}};

std::string Named(const RecordingFile& file) {
  return file.variable + "=" + file.path;
}

std::string Refused(const std::string& name, const std::string& path, const std::string& what) {
  return name + "=" + path + ": " + what;
}

// Why a path is no place for a recording, by what is there: empty for
// nothing, a regular file or a FIFO.
std::string WrongKind(const struct stat& st) {
  if (S_ISLNK(st.st_mode)) return "is a symbolic link; a recording never follows one";
  if (S_ISDIR(st.st_mode)) return "cannot create: Is a directory";
  if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return "is a device, not a file";
  if (!S_ISREG(st.st_mode) && !S_ISFIFO(st.st_mode)) return "is not a file";
  return "";
}

uint64_t CountLines(std::string_view text) {
  return static_cast<uint64_t>(std::count(text.begin(), text.end(), '\n'));
}

// The lines of rest were not taken: they are dropped and counted.
void Lose(RecordingFile* file, std::string_view rest, int err) {
  if (rest.empty()) return;
  const uint64_t lines = CountLines(rest);
  const int64_t now = RecordingTime();
  for (RecordingLoss* loss : {&file->losing, &file->lost}) {
    if (loss->lines == 0) loss->from = now;
    loss->lines += lines;
    loss->bytes += rest.size();
    loss->until = now;
    loss->error = err;
  }
  const auto total = std::find_if(Totals.begin(), Totals.end(),
                                  [&](const LossTotal& t) { return t.variable == file->variable; });
  if (total == Totals.end()) {
    Totals.push_back({file->variable, file->unit, file->lost});
  } else {
    total->lost = file->lost;
  }
}

// Lines went through again: the stretch lost before is told.
void EndLoss(RecordingFile* file) {
  if (file->losing.lines == 0) return;
  if (LossListener != nullptr) LossListener(*file, file->losing);
  file->losing = RecordingLoss{};
}

// Whole lines of text from `from`, as many as make at most `limit` bytes (at
// least one line).
size_t WholeLinesEnd(std::string_view text, size_t from, size_t limit) {
  if (text.size() - from <= limit) return text.size();
  const size_t cut = text.rfind('\n', from + limit - 1);
  if (cut != std::string_view::npos && cut >= from) return cut + 1;
  const size_t next = text.find('\n', from);
  return next == std::string_view::npos ? text.size() : next + 1;
}

// A FIFO: a PIPE_BUF of whole lines at most a write, so that a write goes in
// whole or not at all; what the reader has no room for is dropped. Returns
// how much went.
size_t WriteToFifo(RecordingFile* file, std::string_view text, int* err) {
  size_t done = 0;
  while (done < text.size()) {
    const size_t end = WholeLinesEnd(text, done, PIPE_BUF);
    const ssize_t n = write(file->fd, text.data() + done, end - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *err = errno;
      break;
    }
    done += static_cast<size_t>(n);
    // Only a line longer than PIPE_BUF can go in part; its rest goes with it.
    if (done < end) {
      *err = EAGAIN;
      done = end;
      break;
    }
  }
  return done;
}

// A regular file: room on the disk first, for the lines and the closing
// lines after them, then the lines; a write cut short is cut back to its
// last whole line. Returns how much went.
size_t WriteToFile(RecordingFile* file, std::string_view text, off_t reserve, int* err) {
  const off_t at = lseek(file->fd, 0, SEEK_END);
  if (at < 0) {
    *err = errno;
    return 0;
  }
  if (file->reserve && fallocate(file->fd, FALLOC_FL_KEEP_SIZE, at,
                                 static_cast<off_t>(text.size()) + reserve) != 0) {
    if (errno != EOPNOTSUPP && errno != ENOSYS) {
      *err = errno;
      return 0;
    }
    file->reserve = false;
  }
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(file->fd, text.data() + done, text.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    *err = n < 0 ? errno : ENOSPC;
    const size_t line_end = done == 0 ? std::string_view::npos : text.rfind('\n', done - 1);
    done = line_end == std::string_view::npos ? 0 : line_end + 1;
    if (ftruncate(file->fd, at + static_cast<off_t>(done)) != 0) {
      // A file that cannot be cut keeps the part line; the loss is counted all the same.
    }
    break;
  }
  return done;
}

// Writes text as whole lines; what does not go is dropped and counted.
// Returns the error of a write that failed, or 0.
int WriteText(RecordingFile* file, std::string_view text, off_t reserve) {
  int err = 0;
  const size_t done =
      file->fifo ? WriteToFifo(file, text, &err) : WriteToFile(file, text, reserve, &err);
  if (done > 0) EndLoss(file);
  if (done < text.size()) Lose(file, text.substr(done), err);
  return done < text.size() ? err : 0;
}

std::string LossReason(int err) {
  if (err == EAGAIN) return "the reader did not keep up";
  if (err == EPIPE) return "nobody was reading";
  return std::strerror(err);
}

}  // namespace

void SetSessionFolder(const std::string& dir) {
  SessionFolder = dir;
}

std::string RecordingPath(const char* variable) {
  const char* value = std::getenv(variable);
  if (value != nullptr && *value != '\0') return value;
  if (value != nullptr || SessionFolder.empty()) return "";
  for (const SessionName& s : kSessionNames) {
    if (std::strcmp(s.variable, variable) == 0) return SessionFolder + "/" + s.file;
  }
  return "";
}

bool OpenRecordingFile(const char* variable, RecordingFile* file, std::string* why) {
  const char* value = std::getenv(variable);
  const bool own = value != nullptr && *value != '\0';
  return OpenRecordingAt(variable, RecordingPath(variable), !own, file, why);
}

bool OpenRecordingAt(const std::string& name, const std::string& path, bool fresh,
                     RecordingFile* file, std::string* why) {
  const char* unit = file->unit;
  *file = RecordingFile{};
  file->unit = unit;
  file->variable = name;
  std::erase_if(Totals, [&](const LossTotal& t) { return t.variable == name; });
  if (path.empty()) return true;
  struct stat st {};
  if (lstat(path.c_str(), &st) == 0 && !WrongKind(st).empty()) {
    *why = Refused(name, path, WrongKind(st));
    return false;
  }
  // Not blocking: a FIFO nobody reads must not hold up the start. Never
  // through a symlink, and a file already there is emptied only once it is
  // known to be a regular file.
  const int fd = open(
      path.c_str(),
      O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW | (fresh ? O_EXCL : 0),
      0666);
  if (fd < 0) {
    *why = Refused(name, path,
                   errno == ELOOP ? "is a symbolic link; a recording never follows one"
                                  : std::string("cannot create: ") + std::strerror(errno));
    return false;
  }
  if (fstat(fd, &st) != 0 || !WrongKind(st).empty() ||
      (S_ISREG(st.st_mode) && ftruncate(fd, 0) != 0)) {
    *why = Refused(name, path, WrongKind(st).empty() ? "cannot create" : WrongKind(st));
    close(fd);
    return false;
  }
  file->fifo = S_ISFIFO(st.st_mode);
  if (!file->fifo) {
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    file->reserve = fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, kReserveBytes) == 0;
  }
  file->path = path;
  file->fd = fd;
  file->written_at_ns = MonotonicNs();
  return true;
}

bool Recording(const RecordingFile& file) {
  return file.fd >= 0;
}

void AddLine(RecordingFile* file, std::string_view line) {
  if (!Recording(*file)) return;
  file->pending.append(line);
  file->pending.push_back('\n');
}

void WritePendingLines(RecordingFile* file) {
  if (!Recording(*file) || file->pending.empty()) return;
  WriteText(file, file->pending, kReserveBytes);
  file->pending.clear();
  file->written_at_ns = MonotonicNs();
}

bool LinesDue(const RecordingFile& file, bool more_waiting) {
  if (!Recording(file) || (file.pending.empty() && !more_waiting)) return false;
  return file.pending.size() >= kBatchBytes || MonotonicNs() - file.written_at_ns >= kMaxWaitNs;
}

void WriteLinesWhenDue(RecordingFile* file) {
  if (LinesDue(*file, false)) WritePendingLines(file);
}

void CloseRecordingFile(RecordingFile* file, std::string_view closing) {
  if (file->fd < 0) return;
  WritePendingLines(file);
  EndLoss(file);
  // Into the room set aside: nothing more is asked of the disk.
  if (!closing.empty()) WriteText(file, closing, 0);
  file->losing = RecordingLoss{};
  close(file->fd);
  file->fd = -1;
  const std::string note = LossNote(*file);
  if (!note.empty()) AddFinalNote(note);
}

void AddRecordingWriter(void (*write_when_due)()) {
  if (std::find(Writers.begin(), Writers.end(), write_when_due) == Writers.end()) {
    Writers.push_back(write_when_due);
  }
}

void WriteRecordings() {
  for (void (*write_when_due)() : Writers) write_when_due();
}

void SetLossListener(void (*listener)(const RecordingFile& file, const RecordingLoss& loss)) {
  LossListener = listener;
}

namespace {

// What a loss line says after "# lost " or "# lost in all ".
std::string LossText(const std::string& variable, const char* unit, const RecordingLoss& loss) {
  return variable + " " + std::to_string(loss.lines) + " " + unit + " " +
         std::to_string(loss.bytes) + " bytes from " + RecordingSeconds(loss.from) + " to " +
         RecordingSeconds(loss.until) + ": " + LossReason(loss.error);
}

}  // namespace

std::string LossComment(const RecordingFile& file, const RecordingLoss& loss) {
  return "# lost " + LossText(file.variable, file.unit, loss);
}

std::string LossTotals() {
  std::string lines;
  for (const LossTotal& total : Totals) {
    lines += "# lost in all " + LossText(total.variable, total.unit, total.lost) + "\n";
  }
  return lines;
}

void ForgetLossTotals() {
  Totals.clear();
}

std::string LossNote(const RecordingFile& file) {
  if (file.lost.lines == 0) return "";
  return Named(file) + ": " + std::to_string(file.lost.lines) + " " + file.unit + " (" +
         std::to_string(file.lost.bytes) + " bytes) were not recorded, the first at " +
         RecordingSeconds(file.lost.from) + " s: " + LossReason(file.lost.error);
}

void SetRecordingTimeBase(uint64_t monotonic_ns) {
  TimeBaseNs.store(monotonic_ns, std::memory_order_relaxed);
}

int64_t RecordingTime() {
  const uint64_t base = TimeBaseNs.load(std::memory_order_relaxed);
  return base == 0 ? 0 : static_cast<int64_t>(MonotonicNs() - base);
}

void AppendRecordingSeconds(std::string* out, int64_t ns) {
  // Every line of the trace and every row of the CSV has one: written by
  // hand, not through printf.
  const int64_t us = std::max<int64_t>(ns, 0) / 1000;
  char text[32];
  char* end = std::to_chars(text, text + sizeof text, us / 1000000).ptr;
  *end++ = '.';
  int64_t micros = us % 1000000;
  for (int i = 6; i-- > 0; micros /= 10) end[i] = static_cast<char>('0' + micros % 10);
  out->append(text, end + 6);
}

std::string RecordingSeconds(int64_t ns) {
  std::string text;
  AppendRecordingSeconds(&text, ns);
  return text;
}

bool WriteWholeRecording(RecordingFile* file, const std::string& text, std::string* why) {
  if (file->fd < 0) return true;
  bool whole = true;
  int err = 0;
  if (file->fifo) {
    // Its reader gets a bounded wait, then what it took.
    size_t done = 0;
    const uint64_t until = MonotonicNs() + uint64_t{kWholeFileWaitMs} * 1'000'000;
    while (done < text.size()) {
      const ssize_t n = write(file->fd, text.data() + done, text.size() - done);
      if (n > 0) {
        done += static_cast<size_t>(n);
        continue;
      }
      const uint64_t now = MonotonicNs();
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno != EAGAIN) err = errno;
      if (err != 0 || now >= until) break;
      pollfd p{file->fd, POLLOUT, 0};
      poll(&p, 1, static_cast<int>((until - now) / 1'000'000) + 1);
    }
    whole = done == text.size();
    if (!whole && err == 0) err = EAGAIN;
  } else {
    // Room for all of it first: a page cut short by a full disk is no page.
    if (fallocate(file->fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(text.size())) != 0 &&
        errno != EOPNOTSUPP && errno != ENOSYS) {
      err = errno;
      whole = false;
    }
    size_t done = 0;
    while (whole && done < text.size()) {
      const ssize_t n =
          pwrite(file->fd, text.data() + done, text.size() - done, static_cast<off_t>(done));
      if (n > 0) {
        done += static_cast<size_t>(n);
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else {
        err = n < 0 ? errno : ENOSPC;
        whole = false;
      }
    }
    if (ftruncate(file->fd, whole ? static_cast<off_t>(text.size()) : 0) != 0) whole = false;
  }
  close(file->fd);
  file->fd = -1;
  if (!whole) {
    *why = Named(*file) + ": not written" + (file->fifo ? " whole: " : ": ") + LossReason(err);
  }
  return whole;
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
