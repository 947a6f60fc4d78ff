/*
 * Gives a run its own folder when TOLV_SESSIONS names a directory, and leaves a summary of the run
 * there. StartSession claims a fresh folder, opens session.txt in it, tells the platform layer
 * where the folder is and registers an exit handler. That handler gathers the port, adapter, ECU,
 * recording paths, exit status and final notes only when the program ends, as most are not known
 * earlier. The two halves share the start time and the open file through file-level variables,
 * since the handler takes no arguments.
 */
#include "app/session.h"

#include <sys/stat.h>
#include <time.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "app/records.h"
#include "app/startup.h"
#include "link/line_report.h"
#include "link/serial_line.h"
#include "platform/adapters.h"
#include "platform/exit.h"
#include "platform/latency_timer.h"
#include "platform/recording.h"
#include "platform/serial.h"

namespace app {

namespace {

constexpr char kVariable[] = "TOLV_SESSIONS";
// Folders of one second at most: more starts than this in one second are refused.
constexpr int kMaxSameSecond = 100;

// Set once by StartSession, so that the notes give the start time and not the time of the exit.
std::string Started;
platform::RecordingFile Notes;

// Now in local time as a folder's name: 2026-12-22T14-03-11.
std::string Stamp() {
  const time_t now = time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  char text[32];
  strftime(text, sizeof text, "%Y-%m-%dT%H-%M-%S", &local);
  return text;
}

std::string Line(const std::string& key, const std::string& value) {
  return key + ": " + value + "\n";
}

// Where each recording went.
std::string RecordingLines() {
  std::string lines;
  // The paths are asked for at exit; a variable with no path gets no line.
  for (const char* variable : {"TOLV_TRACE", "TOLV_CSV", "TOLV_REPORT"}) {
    const std::string path = platform::RecordingPath(variable);
    if (!path.empty()) lines += Line(variable, path);
  }
  return lines;
}

void WriteNotesOnExit() {
  const std::string device = platform::ComPortPath(tolv::link::ComPort);
  platform::SerialAdapter adapter = platform::SerialAdapterAt(device);
  // A latency read by AdapterLatencyTimer replaces the one found with the adapter; a negative
  // value leaves that one standing, and if both are negative the line is left out.
  if (platform::AdapterLatencyTimer().ms >= 0)
    adapter.latency_ms = platform::AdapterLatencyTimer().ms;
  std::string text = Line("tester", std::string("TOLV ") + kTesterVersion);
  text += Line("started", Started);
  text += Line("device", device + " (com" + std::to_string(tolv::link::ComPort) + ")");
  if (!adapter.by_id.empty()) text += Line("by-id", adapter.by_id);
  if (!adapter.name.empty()) {
    text += Line("usb", adapter.vendor + ":" + adapter.product +
                            (adapter.description.empty() ? "" : " " + adapter.description));
  }
  if (adapter.latency_ms >= 0)
    text += Line("latency timer", std::to_string(adapter.latency_ms) + " ms");
  if (tolv::link::EcuWasIdentified()) {
    text += Line("ecu", "K5-TR V" + std::to_string(EcuIdent.VersionMajor()) + "." +
                            std::to_string(EcuIdent.VersionMinor()));
  }
  text += RecordingLines();
  text += Line("exit status", std::to_string(platform::ExitCode()));
  for (const std::string& note : platform::FinalLines()) text += Line("note", note);
  std::string why;
  // Too late for a note: the notes are being printed.
  platform::WriteWholeRecording(&Notes, text, &why);
}

}  // namespace

bool StartSession(std::string* why) {
  const char* value = std::getenv(kVariable);
  // Without a directory this succeeds with no folder made and no exit handler registered.
  if (value == nullptr || *value == '\0') return true;
  const std::string dir = value;
  // Takes the error by value, so building the message cannot disturb it.
  const auto refuse = [&](int err) {
    *why = std::string(kVariable) + "=" + dir +
           ": cannot make a session's folder: " + std::strerror(err);
    return false;
  };
  struct stat st {};
  // mkdir makes one level only, so a missing parent is refused. EEXIST may also mean a plain file
  // of that name, hence the directory check below.
  if (mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) return refuse(errno);
  if (stat(dir.c_str(), &st) != 0) return refuse(errno);
  if (!S_ISDIR(st.st_mode)) return refuse(ENOTDIR);
  const std::string stamp = Stamp();
  std::string folder;
  // mkdir both tests and claims the name, so two testers starting together cannot share a folder.
  // With the plain stamp taken, the second gets -2, and the last try is -100.
  for (int n = 1; n <= kMaxSameSecond; ++n) {
    folder = dir;
    folder += '/';
    folder += stamp;
    if (n > 1) folder += '-' + std::to_string(n);
    if (mkdir(folder.c_str(), 0777) == 0) break;
    if (errno != EEXIST || n == kMaxSameSecond) return refuse(errno);
  }
  if (!platform::OpenRecordingAt(kVariable, folder + "/session.txt", true, &Notes, why)) {
    return false;
  }
  // The handler reads Started and Notes, so both are set before it is registered; a failure above
  // leaves neither folder nor handler in force.
  Started = platform::LocalIsoTimeNow(false);
  platform::SetSessionFolder(folder);
  platform::PushUndo(WriteNotesOnExit);
  return true;
}

}  // namespace app
