// The COM table: in place of the BIOS port table, each port is a device path,
// and it "exists" when that path opens as a terminal device.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <vector>

#include "serial/com_table.h"
#include "serial/device_words.h"
#include "serial/serial.h"
#include "serial/system_root.h"

namespace serial {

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

// The choice made for each port, and the variable's value (nullopt: unset)
// and the system root it was made for.
struct MadeChoice {
  std::optional<std::string> variable;
  std::string root;
  PortChoice choice;
  // What the table's test found for the choice's path: the device is opened
  // once to look, as the PC's table was read, however often it is asked.
  std::optional<std::string> problem;
};
// Written by ComPortChoice (the choice) and Problem (its test), once each.
std::optional<MadeChoice> Choices[2];

std::optional<std::string> Variable(const ComEntry& entry) {
  const char* value = std::getenv(entry.variable);
  if (!value) return std::nullopt;
  return std::string(value);
}

PortChoice Choose(const ComEntry& entry, int port) {
  PortChoice choice;
  choice.variable = entry.variable;
  choice.adapters = SerialAdapters();
  choice.without_tty = ConvertersWithoutTty();
  if (const char* path = std::getenv(entry.variable)) {
    choice.path = path;
    choice.reason = *path ? PortReason::kVariable : PortReason::kEmptyVariable;
    return choice;
  }
  choice.path = UnderSystemRoot(entry.default_path);
  // COM1 is the one converter of the usb-serial bus when there is exactly
  // one; a ttyACM device is never taken, since raising DTR resets many of
  // the boards that are one.
  if (port != 1) return choice;
  const SerialAdapter* only = nullptr;
  int converters = 0;
  for (const SerialAdapter& adapter : choice.adapters) {
    if (!adapter.usb_serial) continue;
    ++converters;
    only = &adapter;
  }
  if (converters == 1) {
    choice.path = only->path;
    choice.reason = PortReason::kOnlyAdapter;
  }
  return choice;
}

// The table's test of the port's path (the serial device's probe), and why
// it does not count as a terminal device: empty when it does. A device that
// another program holds is there; taking it is the open's business, which
// says so.
std::string ProbeProblem(const ComEntry& entry, const PortChoice& choice) {
  const std::string& path = choice.path;
  if (choice.reason == PortReason::kEmptyVariable) {
    return std::string(entry.variable) + " is set but empty: set it to the adapter's path, or " +
           "unset it";
  }
  if (std::string own = OwnTerminalProblem(path); !own.empty()) return own;
  const int err = Serial().probe(path);
  if (err == 0 || err == EBUSY) return std::string();
  if (err == ENOTTY) return NotSerialProblem(path);
  std::string why = OpenProblem(path, err);
  if (Missing(err)) {
    why += std::string(" (set ") + entry.variable + " to the adapter's path" +
           (choice.adapters.empty() ? ")" : "; tolv-doctor lists the adapters)");
    if (const std::string hint = MissingTtyHint(); !hint.empty()) why += "; " + hint;
  }
  return why;
}

}  // namespace

const PortChoice& ComPortChoice(int port) {
  static const PortChoice kNone;
  const ComEntry* entry = Entry(port);
  if (!entry) return kNone;
  // Made again only when the variable or the root changes (the tests change
  // them), never for an adapter plugged in or pulled out meanwhile.
  std::optional<MadeChoice>& made = Choices[port - 1];
  const std::optional<std::string> variable = Variable(*entry);
  const std::string root = SystemRoot();
  if (!made || made->variable != variable || made->root != root) {
    made = MadeChoice{variable, root, Choose(*entry, port), std::nullopt};
  }
  return made->choice;
}

std::string ComPortPath(int port) {
  return ComPortChoice(port).path;
}

// The table's test of port's choice, made once for it (again when the choice
// is made again).
const std::string& Problem(const ComEntry& entry, int port) {
  const PortChoice& choice = ComPortChoice(port);
  std::optional<MadeChoice>& made = Choices[port - 1];
  if (!made->problem) made->problem = ProbeProblem(entry, choice);
  return *made->problem;
}

uint16_t ComPortBase(int port) {
  const ComEntry* entry = Entry(port);
  if (!entry) return 0;
  return Problem(*entry, port).empty() ? entry->base : 0;
}

std::string ComPortProblem(int port) {
  const ComEntry* entry = Entry(port);
  if (!entry) return "no such port: COM" + std::to_string(port);
  return Problem(*entry, port);
}

}  // namespace serial
