#include "recordings/session.h"

#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "app/records.h"
#include "app/startup.h"
#include "link/line_counts.h"
#include "link/line_report.h"
#include "link/serial_line.h"
#include "recordings/live_csv.h"
#include "recordings/recording.h"
#include "recordings/session_events.h"
#include "recordings/trace.h"
#include "recordings/workshop.h"
#include "runtime/exit.h"
#include "serial/adapters.h"
#include "serial/latency_timer.h"
#include "serial/serial.h"
#include "text/printable.h"

namespace recordings {

namespace {

constexpr char kSessionsVariable[] = "TOLV_SESSIONS";
constexpr char kReportVariable[] = "TOLV_REPORT";
constexpr char kLanguageVariable[] = "TOLV_REPORT_LANG";
constexpr char kSessionFile[] = "session.json";
// Folders of one second at most: more starts than this in one second are refused.
constexpr int kMaxSameSecond = 100;
// What an hour of recordings takes at the live page's rate (about 95 rows
// and exchanges a second), as measured: the trace, plain or compressed, the
// CSV; the report and session.json are small beside them.
constexpr long long kMegabyte = 1000LL * 1000;
constexpr long long kTracePerHour = 56 * kMegabyte;
constexpr long long kCompressedTracePerHour = 10 * kMegabyte;
constexpr long long kCsvPerHour = 50 * kMegabyte;
constexpr long long kWholeFilesPerHour = 1 * kMegabyte;

// The run's session, begun again by StartRecordings, told the port and the
// ECU (NoteSessionPort, NoteSessionEcu) and read by the writer at the end.
struct Session {
  bool started = false;  // every recording started: the writer writes at the end
  recordings::RecordingFile report;
  recordings::RecordingFile record;  // session.json
  Language language = Language::kRussian;
  std::string began;  // local time
  WorkshopFacts workshop;
  VehicleFacts vehicle;
  std::string made_dir;       // TOLV_SESSIONS's folder, when this run made it
  std::string made_folder;    // the run's own folder
  int com = 1;                // the COM port the run uses
  app::EcuIdentRecord ident;  // the ECU that answered (NoteSessionEcu)
};

// Written by the foreground alone, by StartRecordings and the steps it
// takes; read by the writer at the end. The writer is arranged as a step of the end
// once for the program, while the session is begun again at every start.
struct SessionState {
  bool writer_arranged = false;
  Session run;
};
SessionState State;

// Now in local time as a folder's name: 2026-12-22T14-03-11.
std::string Stamp() {
  const time_t now = time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  char text[32];
  strftime(text, sizeof text, "%Y-%m-%dT%H-%M-%S", &local);
  return text;
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Makes the run's folder in TOLV_SESSIONS (DIR too, when it is not there).
// True when the variable is unset or empty, or the folder is made.
bool MakeSessionFolder(std::string* why) {
  const char* value = std::getenv(kSessionsVariable);
  if (value == nullptr || *value == '\0') return true;
  const std::string dir = value;
  const auto refuse = [&](int err) {
    *why = std::string(kSessionsVariable) + "=" + text::PrintableText(dir) +
           ": cannot make a session's folder: " + std::strerror(err);
    return false;
  };
  struct stat st {};
  if (mkdir(dir.c_str(), 0777) == 0) {
    State.run.made_dir = dir;
  } else if (errno != EEXIST) {
    return refuse(errno);
  }
  if (stat(dir.c_str(), &st) != 0) return refuse(errno);
  if (!S_ISDIR(st.st_mode)) return refuse(ENOTDIR);
  const std::string stamp = Stamp();
  for (int n = 1; n <= kMaxSameSecond; ++n) {
    std::string folder = dir;
    folder += "/" + stamp;
    if (n > 1) folder += '-' + std::to_string(n);
    if (mkdir(folder.c_str(), 0777) == 0) {
      State.run.made_folder = folder;
      recordings::SetSessionFolder(folder);
      return true;
    }
    if (errno != EEXIST || n == kMaxSameSecond) return refuse(errno);
  }
  return refuse(EEXIST);
}

// Where session.json goes: in the session's folder, else beside the report
// (not beside a FIFO, a program's stream); empty for none.
std::string SessionFilePath() {
  if (!recordings::SessionFolder().empty()) {
    return recordings::SessionFolder() + "/" + kSessionFile;
  }
  const std::string report = recordings::RecordingPath(kReportVariable);
  struct stat st {};
  if (report.empty() || (lstat(report.c_str(), &st) == 0 && S_ISFIFO(st.st_mode))) return "";
  return FolderOf(report) + "/" + kSessionFile;
}

bool StartFiles(std::string* why) {
  if (!MakeSessionFolder(why) || !recordings::StartTrace(why) || !StartLiveCsv(why)) return false;
  const std::string report = recordings::RecordingPath(kReportVariable);
  if (!recordings::ReserveWholeRecording(kReportVariable, report, &State.run.report, why))
    return false;
  return recordings::ReserveWholeRecording(kSessionFile, SessionFilePath(), &State.run.record, why);
}

// Takes back what a refused start made: the files went with
// EndRecordingStart, the folders go here.
void UndoFolders() {
  if (!State.run.made_folder.empty()) rmdir(State.run.made_folder.c_str());
  if (!State.run.made_dir.empty()) rmdir(State.run.made_dir.c_str());
  State.run.made_folder.clear();
  State.run.made_dir.clear();
  recordings::SetSessionFolder("");
}

// Each recording's file as session.json names it: by its name alone when it
// stands beside it.
std::vector<RecordingPlace> Places() {
  const std::string beside =
      State.run.record.path.empty() ? "" : FolderOf(State.run.record.path) + "/";
  std::vector<RecordingPlace> places;
  for (const char* variable : {"TOLV_TRACE", "TOLV_CSV", kReportVariable}) {
    std::string path = recordings::RecordingPath(variable);
    if (path.empty()) continue;
    if (!beside.empty() && path.starts_with(beside) &&
        path.find('/', beside.size()) == std::string::npos) {
      path = path.substr(beside.size());
    }
    places.push_back(
        RecordingPlace{variable, text::PrintableText(path), recordings::LostLines(variable)});
  }
  return places;
}

// The note on free space, when the recordings' disks have less than an hour's.
void NoteFreeSpace() {
  struct Need {
    long long filesystem;
    std::string path;
    long long bytes;
  };
  std::vector<Need> needs;
  const auto add = [&needs](const std::string& path, long long bytes) {
    if (path.empty()) return;
    const long long fs = recordings::FilesystemOf(path);
    for (Need& n : needs) {
      if (n.filesystem == fs) {
        n.bytes += bytes;
        return;
      }
    }
    needs.push_back({fs, path, bytes});
  };
  const std::string trace = recordings::RecordingPath("TOLV_TRACE");
  add(trace, trace.ends_with(".gz") ? kCompressedTracePerHour : kTracePerHour);
  add(recordings::RecordingPath("TOLV_CSV"), kCsvPerHour);
  add(State.run.report.path, kWholeFilesPerHour);
  add(State.run.record.path, kWholeFilesPerHour);
  for (const Need& n : needs) {
    const long long free = recordings::FreeBytesAt(n.path);
    if (free < 0 || free >= n.bytes) continue;
    runtime::AddFinalNote(
        "only " + std::to_string(free / kMegabyte) + " MB were free for the recordings beside " +
        text::PrintableText(n.path) + " at the start, less than an hour of them takes (about " +
        std::to_string(n.bytes / kMegabyte) + " MB): what found no room was not recorded");
  }
}

// The notes printed after the end, without "tolv: ".
std::vector<std::string> NotesSoFar() {
  std::vector<std::string> notes;
  for (const std::string& line : runtime::FinalLines()) {
    notes.push_back(line.starts_with("tolv: ") ? line.substr(6) : line);
  }
  return notes;
}

// The last thing written on every way out, once the line, the trace and the
// CSV are closed: session.json, then the report made from it as it reads back.
void WriteSessionOnExit() {
  if (!State.run.started) return;
  TakeLiveValues();
  const std::string json = SessionJson(SessionSoFar(runtime::ExitCode()));
  std::string why;
  if (!recordings::WriteWholeRecording(&State.run.record, json, &why)) runtime::AddFinalNote(why);
  if (!recordings::Recording(State.run.report)) return;
  SessionRecord reread;
  if (!ReadSessionJson(json, &reread, &why)) {
    runtime::AddFinalNote("the session's record does not read back: " + why);
    return;
  }
  if (!recordings::WriteWholeRecording(&State.run.report, ReportPage(reread, State.run.language),
                                       &why)) {
    runtime::AddFinalNote(why);
  }
}

}  // namespace

bool ReportLanguageFromEnvironment(Language* language, std::string* why) {
  const char* value = std::getenv(kLanguageVariable);
  *language = Language::kRussian;
  if (value == nullptr || *value == '\0' || LanguageNamed(value, language)) return true;
  *why = std::string(kLanguageVariable) + "=" + text::PrintableText(value) +
         ": not a language of the report (ru or en)";
  return false;
}

bool StartRecordings(std::string* why) {
  State.run = Session{};
  if (!ReportLanguageFromEnvironment(&State.run.language, why)) return false;
  // Its step comes after the trace's and the CSV's (exit.h).
  if (!State.writer_arranged)
    runtime::ArrangeEndStep(runtime::EndStep::kSession, WriteSessionOnExit);
  State.writer_arranged = true;
  recordings::BeginRecordingStart();
  const bool started = StartFiles(why);
  recordings::EndRecordingStart(started);
  if (!started) {
    UndoFolders();
    return false;
  }
  State.run.started =
      recordings::Recording(State.run.report) || recordings::Recording(State.run.record);
  if (State.run.started) {
    ForgetSessionEvents();
    SetLiveValuesListener(NoteLiveValues);
    State.run.began = recordings::LocalIsoTimeNow(false);
    std::vector<std::string> notes;
    State.run.workshop = ReadWorkshopFile(WorkshopFilePath(), &notes);
    State.run.vehicle = VehicleFromEnvironment(&notes);
    for (const std::string& note : notes) runtime::AddFinalNote(note);
  }
  NoteFreeSpace();
  return true;
}

void NoteSessionPort(int port) {
  State.run.com = port;
}

void NoteSessionEcu(const app::EcuIdentRecord& ident) {
  State.run.ident = ident;
}

SessionRecord SessionSoFar(int exit_status) {
  SessionRecord r;
  r.tester = app::kTesterVersion;
  r.package_version = TOLV_VERSION;
  r.started = State.run.began;
  r.ended = recordings::LocalIsoTimeNow(false);
  r.exit_status = exit_status;
  r.com = State.run.com;
  const std::string device = serial::ComPortPath(State.run.com);
  r.device = text::PrintableText(device);
  serial::SerialAdapter adapter = serial::SerialAdapterAt(device);
  // The timer as it was while the port was open, as the note after the end has it.
  if (serial::AdapterLatencyTimer().ms >= 0) adapter.latency_ms = serial::AdapterLatencyTimer().ms;
  if (!adapter.name.empty()) {
    r.adapter =
        AdapterFacts{text::PrintableText(adapter.by_id),       text::PrintableText(adapter.name),
                     text::PrintableText(adapter.vendor),      text::PrintableText(adapter.product),
                     text::PrintableText(adapter.description), adapter.latency_ms};
  }
  r.identified = tolv::link::EcuWasIdentified();
  for (int k = 0; k < 4; ++k) r.ident[static_cast<size_t>(k)] = State.run.ident.Word(k);
  r.operating_hours = OperatingHours();
  r.counts = tolv::link::LineCounts();
  r.steps = FaultSteps();
  r.marks = Marks();
  r.values = ValueRanges();
  r.recordings = Places();
  r.workshop = State.run.workshop;
  r.vehicle = State.run.vehicle;
  r.notes = NotesSoFar();
  return r;
}

}  // namespace recordings
