// What tolv-doctor checks before the engine, in the order it checks it: the
// adapters present, which one the tester would use, a converter brltty may
// have taken, ModemManager, the holders of the devices; then one
// identification exchange on the port. Each check gives findings: one line
// each, with what to do.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace doctor {

struct Finding {
  std::string check;  // adapter, ports, brltty, modemmanager, holder, line
  std::string text;   // the line, with what to do
  // Details for a script (--json): name -> value, each a string or, where
  // `verbatim` names it, JSON as it stands (a number, true or false, a list).
  std::map<std::string, std::string> fields;
  std::vector<std::string> verbatim;
};

// The adapters: each by-id path with its tty, USB vendor and product, maker,
// driver, latency timer and whether this user may open it, or that there is
// none and where the line check asks instead (`port`, named by --port when
// `port_given`); which one TOLV_COM1 and TOLV_COM2 name, and a TOLV_COM1=...
// to suggest when they name none of them.
std::vector<Finding> CheckAdapters(const std::string& port, bool port_given);
// A USB serial converter without its tty while brltty is installed or
// running: how to stop it.
std::vector<Finding> CheckBrltty();
// ModemManager running and an adapter without udev's ignore flag: the rule.
std::vector<Finding> CheckModemManager();
// The processes that have the adapters open, but for the port: two
// programs on one line split its bytes.
std::vector<Finding> CheckHolders(const std::string& port);
// The processes that have the port open, looked at once the line check has
// let it go: `in_use` when they refused it to the check (a lock, exclusive
// use), else they have it open without one and would split its bytes.
std::vector<Finding> PortHolders(const std::string& port, bool in_use);

// The verdict of the identification exchange.
enum class Verdict {
  kAnswered,   // the ECU answered; status 0
  kUnusable,   // the port cannot be opened (missing, no permission, held); status 1
  kNothing,    // not even the echo came back; status 3
  kEchoOnly,   // the echo, but no answer; status 4
  kBadAnswer,  // an answer that failed its checks; status 5
};
constexpr int kUsageStatus = 2;  // a command-line error

int VerdictStatus(Verdict v);
// The verdict's name for a script: answered, unusable, nothing, echo-only,
// bad-answer.
const char* VerdictName(Verdict v);

struct LineCheck {
  Verdict verdict = Verdict::kNothing;
  bool in_use = false;  // another program holds the port
  Finding finding;
};

// One identification exchange at 38400 8N1 on port, framed as the tester
// frames it, and its verdict: the ECU's version as the header shows it when
// it answered.
LineCheck CheckLine(const std::string& port);
// The verdict when there is no port to ask on, and why (TOLV_COM1 set but
// empty): unusable.
LineCheck NoPortToAsk(const std::string& why);
// The verdict on what came back for the frame sent: bytes in, verdict out.
LineCheck JudgeExchange(const std::string& port, const std::string& frame,
                        const std::string& received);

}  // namespace doctor
