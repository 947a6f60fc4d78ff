// The recordings' files and their one writer: lines kept in memory, handed to
// the file a batch of whole lines at a time, never waiting on a reader.
#include "recordings/recording.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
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

#include "recordings/gzip.h"
#include "runtime/clock.h"
#include "runtime/exit.h"
#include "runtime/write_until_done.h"
#include "text/printable.h"

namespace recordings {

namespace {

constexpr size_t kBatchBytes = size_t{16} * 1024;
constexpr uint64_t kMaxWaitNs = 1'000'000'000;
// Set aside on the disk beyond what is written: the closing lines (the
// trace's last word on what was lost, its end) always find room.
constexpr off_t kReserveBytes = 4096;
// A whole file written to a FIFO (the report) waits this long at most for
// its reader.
constexpr int kWholeFileWaitMs = 2000;

// What each recording lost in the run, by its variable: kept past its close
// for the trace's last lines.
struct LossTotal {
  std::string variable;
  const char* unit;
  RecordingLoss lost;
};

struct SessionName {
  const char* variable;
  const char* file;
};
constexpr SessionName kSessionNames[] = {
    {"TOLV_TRACE", "line.trace.gz"}, {"TOLV_CSV", "values.csv"}, {"TOLV_REPORT", "report.html"}};

// The start under way (BeginRecordingStart): what it opened, what it made,
// and the files it has given out, by the name that finds each.
struct OpenedFile {
  RecordingFile* file;
  std::string name;   // the variable, for a refusal
  std::string place;  // the folder's real path and the file's name
  dev_t dev = 0;      // of a file that is there
  ino_t ino = 0;
  bool created = false;
};
struct StartUnderWay {
  bool active = false;
  std::vector<OpenedFile> files;
};

// What the recordings share: the clock of their lines, the session's
// folder, the writers run when the files are due, what each lost. Written by
// the foreground alone: the time base by SetRecordingTimeBase (the trace), the
// folder by SetSessionFolder (the session), the writers by AddRecordingWriter,
// the listener by SetLossListener (the trace), the totals as files are opened
// and lose lines, the start by BeginRecordingStart and EndRecordingStart
// around the opening of the files.
struct RecordingState {
  std::atomic<uint64_t> time_base_ns{0};  // monotonic; 0: no port opened yet
  std::string session_dir;
  std::vector<void (*)()> writers;
  std::vector<LossTotal> totals;
  void (*loss_listener)(const RecordingFile&, const RecordingLoss&) = nullptr;
  StartUnderWay start;
};
RecordingState Recordings;

std::string Named(const RecordingFile& file) {
  return file.variable + "=" + text::PrintableText(file.path);
}

std::string Refused(const std::string& name, const std::string& path, const std::string& what) {
  return name + "=" + text::PrintableText(path) + ": " + what;
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Where a path leads: its folder's real path and its own name; empty when
// the folder is not there.
std::string PlaceOf(const std::string& path) {
  char* real = realpath(FolderOf(path).c_str(), nullptr);
  if (real == nullptr) return "";
  std::string place = real;
  free(real);
  return place + "/" + BaseName(path);
}

bool EndsWith(const std::string& text, const char* end) {
  const size_t n = std::strlen(end);
  return text.size() >= n && text.compare(text.size() - n, n, end) == 0;
}

// In a start: the recording that already names the file at path (by its
// place, or the same file under another name), or null.
const OpenedFile* NamedBefore(const std::string& place, const struct stat* st) {
  for (const OpenedFile& f : Recordings.start.files) {
    if ((!place.empty() && f.place == place) ||
        (st != nullptr && f.ino != 0 && f.dev == st->st_dev && f.ino == st->st_ino)) {
      return &f;
    }
  }
  return nullptr;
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
  const auto total = std::find_if(Recordings.totals.begin(), Recordings.totals.end(),
                                  [&](const LossTotal& t) { return t.variable == file->variable; });
  if (total == Recordings.totals.end()) {
    Recordings.totals.push_back({file->variable, file->unit, file->lost});
  } else {
    total->lost = file->lost;
  }
}

// Lines went through again: the stretch lost before is told.
void EndLoss(RecordingFile* file) {
  if (file->losing.lines == 0) return;
  if (Recordings.loss_listener != nullptr) Recordings.loss_listener(*file, file->losing);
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
size_t WriteToFile(RecordingFile* file, std::string_view text, off_t reserve, bool all_or_none,
                   int* err) {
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
    const size_t line_end =
        done == 0 || all_or_none ? std::string_view::npos : text.rfind('\n', done - 1);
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
  size_t done = 0;
  if (file->gzip) {
    // One gzip member, all of it or none: a member cut short would end the
    // file's text there for every reader.
    const std::string member = GzipMember(text);
    done = !member.empty() && WriteToFile(file, member, reserve, true, &err) == member.size()
               ? text.size()
               : 0;
  } else {
    done =
        file->fifo ? WriteToFifo(file, text, &err) : WriteToFile(file, text, reserve, false, &err);
  }
  if (done > 0) EndLoss(file);
  if (done < text.size()) Lose(file, text.substr(done), err);
  return done < text.size() ? err : 0;
}

std::string LossReason(int err) {
  if (err == EAGAIN) return "the reader did not keep up";
  if (err == EPIPE) return "nobody was reading";
  return std::strerror(err);
}

// What every recording's path is checked for before anything is opened: what
// is there (*st, *there), where it leads (*place), and that it is of a kind a
// recording may write and named by no other recording of the start.
bool CheckPath(const std::string& name, const std::string& path, struct stat* st, bool* there,
               std::string* place, std::string* why) {
  *there = lstat(path.c_str(), st) == 0;
  if (*there && !WrongKind(*st).empty()) {
    *why = Refused(name, path, WrongKind(*st));
    return false;
  }
  *place = PlaceOf(path);
  if (Recordings.start.active) {
    if (const OpenedFile* before = NamedBefore(*place, *there ? st : nullptr)) {
      *why = Refused(name, path, "names the same file as " + before->name);
      return false;
    }
  }
  return true;
}

}  // namespace

void SetSessionFolder(const std::string& dir) {
  Recordings.session_dir = dir;
}

const std::string& SessionFolder() {
  return Recordings.session_dir;
}

std::string RecordingPath(const char* variable) {
  const char* value = std::getenv(variable);
  if (value != nullptr && *value != '\0') return value;
  if (value != nullptr || Recordings.session_dir.empty()) return "";
  for (const SessionName& s : kSessionNames) {
    if (std::strcmp(s.variable, variable) == 0) return Recordings.session_dir + "/" + s.file;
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
  std::erase_if(Recordings.totals, [&](const LossTotal& t) { return t.variable == name; });
  if (path.empty()) return true;
  struct stat st {};
  bool there = false;
  std::string place;
  if (!CheckPath(name, path, &st, &there, &place, why)) return false;
  // Not blocking: a FIFO nobody reads must not hold up the start. Never
  // through a symlink, and a file already there is emptied only once it is
  // known to be a regular file (and, in a start, once every other is known).
  const int fd = open(
      path.c_str(),
      O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW | (fresh ? O_EXCL : 0),
      0666);
  if (fd < 0) {
    const int err = errno;
    *why = Refused(name, path,
                   err == ELOOP ? "is a symbolic link; a recording never follows one"
                   : err == ENXIO && there && S_ISFIFO(st.st_mode)
                       ? "no program reads the FIFO"
                       : std::string("cannot create: ") + std::strerror(err));
    return false;
  }
  if (fstat(fd, &st) != 0 || !WrongKind(st).empty()) {
    *why = Refused(name, path, WrongKind(st).empty() ? "cannot create" : WrongKind(st));
    close(fd);
    if (!there) unlink(path.c_str());
    return false;
  }
  file->fifo = S_ISFIFO(st.st_mode);
  file->gzip = !file->fifo && EndsWith(path, ".gz");
  file->path = path;
  file->fd = fd;
  file->emptied = !there || file->fifo;
  if (Recordings.start.active) {
    Recordings.start.files.push_back({file, name, place, st.st_dev, st.st_ino, !there});
  } else if (!file->emptied) {
    if (ftruncate(fd, 0) != 0) {
      *why = Refused(name, path, "cannot create");
      close(fd);
      *file = RecordingFile{};
      return false;
    }
    file->emptied = true;
  }
  if (!file->fifo) {
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (file->emptied) file->reserve = fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, kReserveBytes) == 0;
  }
  file->written_at_ns = runtime::MonotonicNs();
  return true;
}

bool ReserveWholeRecording(const std::string& name, const std::string& path, RecordingFile* file,
                           std::string* why) {
  *file = RecordingFile{};
  file->variable = name;
  if (path.empty()) return true;
  struct stat st {};
  bool there = false;
  std::string place;
  if (!CheckPath(name, path, &st, &there, &place, why)) return false;
  if (there && S_ISFIFO(st.st_mode)) {
    // A FIFO is opened now, as a recording of lines is: its reader is there
    // at the start, and gets the page at the end.
    if (!OpenRecordingAt(name, path, false, file, why)) return false;
    file->whole = true;
    return true;
  }
  // The new file is made beside the old one at the end and renamed over it:
  // its folder must take a new file.
  const std::string folder = FolderOf(path);
  if (place.empty() || access(folder.c_str(), W_OK | X_OK) != 0) {
    *why = Refused(name, path, std::string("cannot create: ") + std::strerror(errno));
    return false;
  }
  file->path = path;
  file->whole = true;
  if (Recordings.start.active)
    Recordings.start.files.push_back({file, name, place, st.st_dev, there ? st.st_ino : 0, false});
  return true;
}

void BeginRecordingStart() {
  Recordings.start = StartUnderWay{};
  Recordings.start.active = true;
}

void EndRecordingStart(bool keep) {
  Recordings.start.active = false;
  for (OpenedFile& f : Recordings.start.files) {
    RecordingFile* file = f.file;
    if (!keep) {
      if (file->fd >= 0) close(file->fd);
      if (f.created) unlink(file->path.c_str());
      *file = RecordingFile{};
      continue;
    }
    if (file->fd < 0 || file->fifo) continue;
    if (!file->emptied) {
      if (ftruncate(file->fd, 0) != 0) {
        // A file that cannot be emptied gets its lines after the old ones.
      }
      file->emptied = true;
      file->reserve = fallocate(file->fd, FALLOC_FL_KEEP_SIZE, 0, kReserveBytes) == 0;
    }
    WritePendingLines(file);
  }
  Recordings.start.files.clear();
}

long long FreeBytesAt(const std::string& path) {
  struct statvfs st {};
  if (statvfs(path.c_str(), &st) != 0 && statvfs(FolderOf(path).c_str(), &st) != 0) return -1;
  return static_cast<long long>(st.f_bavail) * static_cast<long long>(st.f_frsize);
}

long long FilesystemOf(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0 && stat(FolderOf(path).c_str(), &st) != 0) return -1;
  return static_cast<long long>(st.st_dev);
}

bool Recording(const RecordingFile& file) {
  return file.fd >= 0 || (file.whole && !file.path.empty());
}

void AddLine(RecordingFile* file, std::string_view line) {
  if (file->fd < 0) return;
  file->pending.append(line);
  file->pending.push_back('\n');
}

void WritePendingLines(RecordingFile* file) {
  // Nothing goes into a file there before the start knows it may empty it.
  if (file->fd < 0 || file->pending.empty() || !file->emptied) return;
  WriteText(file, file->pending, kReserveBytes);
  file->pending.clear();
  file->written_at_ns = runtime::MonotonicNs();
}

bool LinesDue(const RecordingFile& file, bool more_waiting) {
  if (file.fd < 0 || (file.pending.empty() && !more_waiting)) return false;
  return file.pending.size() >= kBatchBytes ||
         runtime::MonotonicNs() - file.written_at_ns >= kMaxWaitNs;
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
  if (!note.empty()) runtime::AddFinalNote(note);
}

void AddRecordingWriter(void (*write_when_due)()) {
  if (std::find(Recordings.writers.begin(), Recordings.writers.end(), write_when_due) ==
      Recordings.writers.end()) {
    Recordings.writers.push_back(write_when_due);
  }
}

void WriteRecordings() {
  for (void (*write_when_due)() : Recordings.writers) write_when_due();
}

void SetLossListener(void (*listener)(const RecordingFile& file, const RecordingLoss& loss)) {
  Recordings.loss_listener = listener;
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
  for (const LossTotal& total : Recordings.totals) {
    lines += "# lost in all " + LossText(total.variable, total.unit, total.lost) + "\n";
  }
  return lines;
}

uint64_t LostLines(const std::string& variable) {
  for (const LossTotal& total : Recordings.totals) {
    if (total.variable == variable) return total.lost.lines;
  }
  return 0;
}

void ForgetLossTotals() {
  Recordings.totals.clear();
}

std::string LossNote(const RecordingFile& file) {
  if (file.lost.lines == 0) return "";
  return Named(file) + ": " + std::to_string(file.lost.lines) + " " + file.unit + " (" +
         std::to_string(file.lost.bytes) + " bytes) were not recorded, the first at " +
         RecordingSeconds(file.lost.from) + " s: " + LossReason(file.lost.error);
}

void SetRecordingTimeBase(uint64_t monotonic_ns) {
  Recordings.time_base_ns.store(monotonic_ns, std::memory_order_relaxed);
}

int64_t RecordingTime() {
  const uint64_t base = Recordings.time_base_ns.load(std::memory_order_relaxed);
  return base == 0 ? 0 : static_cast<int64_t>(runtime::MonotonicNs() - base);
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

namespace {

// All of text into fd from its start, room for it asked for first: a page
// cut short by a full disk is no page. 0 or the error.
int WriteAllAt(int fd, const std::string& text) {
  if (fallocate(fd, 0, 0, static_cast<off_t>(text.size())) != 0 && errno != EOPNOTSUPP &&
      errno != ENOSYS) {
    return errno;
  }
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = pwrite(fd, text.data() + done, text.size() - done, static_cast<off_t>(done));
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return n < 0 ? errno : ENOSPC;
    }
  }
  if (ftruncate(fd, static_cast<off_t>(text.size())) != 0) return errno;
  return fsync(fd) != 0 ? errno : 0;
}

// The FIFO's reader gets a bounded wait, then what it took. 0 or the error.
int WriteToReader(int fd, const std::string& text) {
  const uint64_t until = runtime::MonotonicNs() + uint64_t{kWholeFileWaitMs} * 1'000'000;
  int error = 0;
  runtime::WriteUntilDone(
      fd, text,
      [until](size_t) {
        const uint64_t now = runtime::MonotonicNs();
        return now >= until ? 0 : static_cast<int64_t>((until - now) / 1'000'000) + 1;
      },
      &error);
  return error;
}

// A new file beside path with the text, renamed over it. 0 or the error;
// the old file stays as it was on any error.
int ReplaceWhole(const std::string& path, const std::string& text) {
  std::string temporary = FolderOf(path) + "/." + BaseName(path) + ".XXXXXX";
  const int fd = mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return errno;
  // The permissions a file created for it gets: the user's umask.
  const mode_t mask = umask(0);
  umask(mask);
  int err = fchmod(fd, 0666 & ~mask) != 0 ? errno : WriteAllAt(fd, text);
  if (close(fd) != 0 && err == 0) err = errno;
  if (err == 0 && rename(temporary.c_str(), path.c_str()) != 0) err = errno;
  if (err != 0) unlink(temporary.c_str());
  return err;
}

}  // namespace

bool WriteWholeRecording(RecordingFile* file, const std::string& text, std::string* why) {
  if (!Recording(*file)) return true;
  int err = 0;
  if (file->fd >= 0) {
    err = file->fifo ? WriteToReader(file->fd, text) : WriteAllAt(file->fd, text);
    close(file->fd);
    file->fd = -1;
  } else {
    err = ReplaceWhole(file->path, text);
  }
  const bool fifo = file->fifo;
  file->whole = false;
  if (err != 0) {
    *why = Named(*file) + ": not written" + (fifo ? " whole: " : ": ") + LossReason(err);
  }
  return err == 0;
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

}  // namespace recordings
