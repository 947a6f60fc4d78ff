// Why a device path cannot serve as the line, in plain words.
#include "serial/device_words.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "serial/adapters.h"
#include "serial/system_root.h"

namespace serial {

namespace {

// One line of /etc/group.
struct GroupEntry {
  std::string name;
  gid_t gid = 0;
  std::vector<std::string> members;
};

// The group gid as /etc/group under the system root lists it; the system's
// own lookup gives at least its name when the file does not hold it.
GroupEntry FindGroup(gid_t gid) {
  std::ifstream in(UnderSystemRoot("/etc/group"));
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> fields;
    std::istringstream parts(line);
    for (std::string field; std::getline(parts, field, ':');) fields.push_back(field);
    if (fields.size() < 3 || fields[2].empty() ||
        !std::all_of(fields[2].begin(), fields[2].end(),
                     [](unsigned char c) { return c >= '0' && c <= '9'; })) {
      continue;
    }
    if (std::stoul(fields[2]) != gid) continue;
    GroupEntry entry{fields[0], gid, {}};
    if (fields.size() > 3) {
      std::istringstream members(fields[3]);
      for (std::string m; std::getline(members, m, ',');) entry.members.push_back(m);
    }
    return entry;
  }
  GroupEntry entry{std::to_string(gid), gid, {}};
  std::vector<char> buffer(16384);
  group g;
  group* found = nullptr;
  if (getgrgid_r(gid, &g, buffer.data(), buffer.size(), &found) == 0 && found) {
    entry.name = found->gr_name;
  }
  return entry;
}

// The name of user uid and its primary group; the number when it has no name.
std::string UserName(uid_t uid, gid_t* primary = nullptr) {
  std::vector<char> buffer(16384);
  passwd p;
  passwd* found = nullptr;
  if (getpwuid_r(uid, &p, buffer.data(), buffer.size(), &found) != 0 || !found) {
    return std::to_string(uid);
  }
  if (primary) *primary = found->pw_gid;
  return found->pw_name;
}

// Whether the running process has gid among its groups.
bool ProcessInGroup(gid_t gid) {
  if (getegid() == gid) return true;
  const int n = getgroups(0, nullptr);
  if (n <= 0) return false;
  std::vector<gid_t> groups(static_cast<size_t>(n));
  const int got = getgroups(n, groups.data());
  return got > 0 && std::find(groups.begin(), groups.begin() + got, gid) != groups.begin() + got;
}

// The device number of the controlling terminal (tty_nr of /proc/self/stat),
// or 0 when there is none.
dev_t ControllingTerminal() {
  std::ifstream in("/proc/self/stat");
  std::string line;
  std::getline(in, line);
  // The name in parentheses may hold spaces: count the fields after it.
  const size_t close_paren = line.rfind(')');
  if (close_paren == std::string::npos) return 0;
  std::istringstream fields(line.substr(close_paren + 1));
  std::string field;
  unsigned long tty_nr = 0;
  for (int n = 3; n <= 7 && fields >> field; ++n) {
    if (n == 7) tty_nr = std::stoul(field);
  }
  if (tty_nr == 0) return 0;
  return makedev((tty_nr >> 8) & 0xFFF, (tty_nr & 0xFF) | ((tty_nr >> 12) & 0xFFF00));
}

}  // namespace

std::string OpenProblem(const std::string& path, int err) {
  switch (err) {
    case ENOENT:
    case ENOTDIR:
    case ENODEV:
    case ENXIO:
      return "no such device: " + path;
    case EACCES:
    case EPERM:
      return PermissionProblem(path);
    case EISDIR:
      return NotSerialProblem(path);
    case EBUSY:
      return InUseProblem(path);
    default:
      return path + ": " + std::strerror(err);
  }
}

std::string PermissionProblem(const std::string& path) {
  std::string denied = "permission denied on " + path;
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return denied;
  constexpr mode_t kGroupReadWrite = S_IRGRP | S_IWGRP;
  if ((st.st_mode & kGroupReadWrite) != kGroupReadWrite) {
    // No group to join would help: naming the device's group (root, tty)
    // would send the user the wrong way.
    const bool owner_may = (st.st_mode & (S_IRUSR | S_IWUSR)) == (S_IRUSR | S_IWUSR);
    const std::string who =
        owner_may && st.st_uid != 0 ? "its owner, " + UserName(st.st_uid) + ", and root" : "root";
    return denied + ": only " + who +
           " may use it; for a USB adapter, the udev rule 60-tolv.rules (see tolv(1)) lets a "
           "group of users open it";
  }
  const GroupEntry group = FindGroup(st.st_gid);
  gid_t primary = static_cast<gid_t>(-1);
  const std::string user = UserName(getuid(), &primary);
  const bool listed = primary == st.st_gid || std::find(group.members.begin(), group.members.end(),
                                                        user) != group.members.end();
  if (listed && !ProcessInGroup(st.st_gid)) {
    return denied + ": you are in the " + group.name +
           " group, but this login is not yet: log in again (or run newgrp " + group.name + ")";
  }
  return denied + ": add your user to the " + group.name + " group (sudo usermod -aG " +
         group.name + " $USER, then log in again)";
}

std::string NotSerialProblem(const std::string& path) {
  return path + " is not a serial device";
}

std::string InUseProblem(const std::string& path) {
  const std::vector<DeviceHolder> holders = DeviceHolders(path);
  if (holders.empty()) return path + " is held by a process this user cannot see";
  return path + " is held by " + HoldersText(holders);
}

std::string MissingTtyHint() {
  const std::vector<ConverterWithoutTty> lost = ConvertersWithoutTty();
  if (lost.empty()) return "";
  const ConverterWithoutTty& c = lost.front();
  return "a USB serial adapter (" + c.description + ", " + c.vendor + ":" + c.product +
         ") is plugged in without its tty: " + WithoutTtyWhy(c);
}

std::string WithoutTtyWhy(const ConverterWithoutTty& converter) {
  // brltty takes such converters for braille displays; where it is neither
  // installed nor running, blaming it would send the user the wrong way.
  if (const int pid = RunningProgram("brltty"); pid > 0) {
    return "brltty (pid " + std::to_string(pid) + ") may have taken it (see tolv-doctor)";
  }
  if (BrlttyInstalled()) return "brltty may have taken it (tolv-doctor says how to stop it)";
  return NoDriverTookIt(converter);
}

std::string NoDriverTookIt(const ConverterWithoutTty& converter) {
  return "no driver took it (sudo modprobe " + converter.driver + "; plug it in again)";
}

std::string OwnTerminalProblem(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) return std::string();
  // /dev/tty stands for whatever the controlling terminal is.
  bool own = st.st_rdev == makedev(5, 0) || st.st_rdev == ControllingTerminal();
  // Only a terminal counts: /dev/null as the input is no terminal to run in.
  for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    struct stat std_st;
    if (fstat(fd, &std_st) == 0 && S_ISCHR(std_st.st_mode) && std_st.st_rdev == st.st_rdev &&
        isatty(fd) == 1) {
      own = true;
    }
  }
  return own ? path + " is the terminal the tester runs in" : std::string();
}

}  // namespace serial
