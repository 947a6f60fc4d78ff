// The COM table: in place of the BIOS port table, each port is a device path,
// and it "exists" when that path opens as a terminal device.
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/device_words.h"
#include "platform/serial.h"

namespace platform {

namespace {

struct ComEntry {
  const char* variable;
  const char* default_path;
  uint16_t base;
};

constexpr ComEntry kComTable[] = {
    {"TOLV_COM1", "/dev/ttyS0", 0x3F8},
    {"TOLV_COM2", "/dev/ttyS1", 0x2F8},
};

const ComEntry* Entry(int port) {
  if (port < 1 || port > 2) return nullptr;
  return &kComTable[port - 1];
}

// The open failed because nothing is there.
bool Missing(int err) {
  return err == ENOENT || err == ENOTDIR || err == ENODEV || err == ENXIO;
}

// Opens the port's path as the table's test does and says why it does not
// count as a terminal device: empty when it does. A device that another
// program holds is there; taking it is the open's business, which says so.
// The descriptor is closed again.
std::string ProbeProblem(const ComEntry& entry, const std::string& path) {
  if (std::string own = OwnTerminalProblem(path); !own.empty()) return own;
  const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    if (err == EBUSY) return std::string();
    std::string why = OpenProblem(path, err);
    if (Missing(err)) why += std::string(" (set ") + entry.variable + " to the adapter's path)";
    return why;
  }
  const bool terminal = isatty(fd) == 1;
  close(fd);
  return terminal ? std::string() : NotSerialProblem(path);
}

// The name of the group that owns path, or "dialout" when it has none.
std::string DeviceGroup(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return "dialout";
  std::vector<char> buffer(16384);
  group g;
  group* found = nullptr;
  if (getgrgid_r(st.st_gid, &g, buffer.data(), buffer.size(), &found) != 0 || !found) {
    return "dialout";
  }
  return found->gr_name;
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
    case EPERM: {
      const std::string group = DeviceGroup(path);
      return "permission denied on " + path + ": add your user to the " + group +
             " group (sudo usermod -aG " + group + " $USER, then log in again)";
    }
    case EISDIR:
      return NotSerialProblem(path);
    case EBUSY:
      return InUseProblem(path);
    default:
      return path + ": " + std::strerror(err);
  }
}

std::string NotSerialProblem(const std::string& path) {
  return path + " is not a serial device";
}

std::string InUseProblem(const std::string& path) {
  return path + " is in use by another program";
}

std::string OwnTerminalProblem(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) return std::string();
  // /dev/tty stands for whatever the controlling terminal is.
  bool own = st.st_rdev == makedev(5, 0) || st.st_rdev == ControllingTerminal();
  for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    struct stat std_st;
    if (fstat(fd, &std_st) == 0 && S_ISCHR(std_st.st_mode) && std_st.st_rdev == st.st_rdev) {
      own = true;
    }
  }
  return own ? path + " is the terminal the tester runs in" : std::string();
}

std::string ComPortPath(int port) {
  const ComEntry* entry = Entry(port);
  if (!entry) return std::string();
  const char* path = std::getenv(entry->variable);
  return path ? path : entry->default_path;
}

uint16_t ComPortBase(int port) {
  const ComEntry* entry = Entry(port);
  if (!entry) return 0;
  return ProbeProblem(*entry, ComPortPath(port)).empty() ? entry->base : 0;
}

std::string ComPortProblem(int port) {
  const ComEntry* entry = Entry(port);
  if (!entry) return "no such port: COM" + std::to_string(port);
  return ProbeProblem(*entry, ComPortPath(port));
}

}  // namespace platform
