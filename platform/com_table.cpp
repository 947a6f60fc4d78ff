// The COM table: in place of the BIOS port table, each port is a device path,
// and it "exists" when that path opens as a terminal device.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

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

// Opens path as the table's test does and says why it does not count as a
// terminal device: empty when it does. The descriptor is closed again.
std::string ProbeProblem(const std::string& path) {
  const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return OpenProblem(path, errno);
  const bool terminal = isatty(fd) == 1;
  close(fd);
  return terminal ? std::string() : NotSerialProblem(path);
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
      return "permission denied on " + path +
             ": add your user to the dialout group (sudo usermod -aG dialout $USER, then log in "
             "again)";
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

std::string ComPortPath(int port) {
  const ComEntry* entry = Entry(port);
  if (!entry) return std::string();
  const char* path = std::getenv(entry->variable);
  return path ? path : entry->default_path;
}

uint16_t ComPortBase(int port) {
  const ComEntry* entry = Entry(port);
  if (!entry) return 0;
  return ProbeProblem(ComPortPath(port)).empty() ? entry->base : 0;
}

std::string ComPortProblem(int port) {
  if (!Entry(port)) return "no such port: COM" + std::to_string(port);
  return ProbeProblem(ComPortPath(port));
}

}  // namespace platform
