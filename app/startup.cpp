/*
 * Takes the program from its first output to a chosen and checked serial port. StartUp prints the
 * banner and scans the arguments into the shared Asked record, and the port check then reads its
 * choice from there. A refused argument or port leaves through FatalExit with a message and exit
 * code 2 or 1. An end asked for during the scan skips the port check.
 */
#include "app/startup.h"

#include "link/lifecycle.h"
#include "link/line_report.h"
#include "link/serial_line.h"
#include "recordings/session.h"
#include "recordings/share_stream.h"
#include "runtime/exit.h"
#include "runtime/program_path.h"
#include "serial/serial.h"
#include "term/console.h"
#include "term/keyboard.h"
#include "text/cp866.h"
#include "ui/screen.h"
#include "ui/text.h"

namespace app {
namespace {

// What the command line asked for: written by its scan.
struct CommandLineState {
  // 0 means no port option was given, which selects COM1; of several options the last one wins.
  int16_t PortOption = 0;
  ArgSlot Slots[2];
};
CommandLineState Asked;

void ShowUsage(const std::string& program) {
  tolv::term::WriteLn("Usage of program " + text::Utf8ToCp866(program) + ":");
  tolv::term::WriteLn(" [/option]");
  tolv::term::WriteLn("  where /option is /2 (COM2),");
  tolv::term::WriteLn("                default is COM1");
  tolv::term::WriteLn(" ... hit any key");
  tolv::term::ReadKey();  // any key, an extended one whole
}

void StorePlainArgument(tolv::link::Link& link, const std::string& arg) {
  for (ArgSlot& slot : Asked.Slots) {
    // An empty argument splits into three empty parts, so its slot stays free for the next one.
    if (slot.Free()) {
      SplitPathUpper(arg, &slot.Dir, &slot.Name, &slot.Ext);
      return;
    }
  }
  FatalExit(link, 2, "unexpected parameter \"" + text::Utf8ToCp866(arg) + "\"");
}

// Needs argc of at least 1, since the arguments are copied from argv + 1.
void ScanCommandLine(tolv::link::Link& link, int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string letters = OptionLetters(args, "12");
  for (size_t i = 0; i < args.size() && !runtime::EndRequested(); ++i) {
    switch (letters[i]) {
      case '1':
        Asked.PortOption = 1;
        break;
      case '2':
        Asked.PortOption = 2;
        break;
      case '*':
        StorePlainArgument(link, args[i]);
        break;
      // A '?' shows the usage and, after a key, the scan goes on: "/x /2" still selects COM2.
      default:
        ShowUsage(runtime::ProgramPath(argv[0]));
        break;
    }
  }
}

// The port must be in the COM table; a device that is there but unusable is
// "not found" too, with the reason on the next line.
void SelectAndCheckPort(tolv::link::Link& link) {
  link.ComPort = Asked.PortOption > 0 ? Asked.PortOption : int16_t{1};
  // The recordings name the port chosen.
  recordings::NoteSessionPort(link.ComPort);
  recordings::SharePort(link.ComPort);
  uint16_t base = serial::ComPortBase(link.ComPort);
  // Only ports 1 and 2 can arrive here; a base below this limit, 0 included, counts as not found.
  if (base < 0x2F8) {
    // Has to come before FatalExit, which does not return.
    tolv::link::NotePortNotOpened();
    FatalExit(
        link, 1,
        tolv::link::PortMessage(link.ComPort, "not found", serial::ComPortProblem(link.ComPort)));
  }
}

}  // namespace

void FatalExit(tolv::link::Link& link, int code, const std::string& message) {
  link.ExitMessage = message.substr(0, 255);
  runtime::Halt(code);
}

std::string OptionLetters(const std::vector<std::string>& args, const std::string& valid) {
  std::string result(args.size(), '*');
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A slash or hyphen anywhere makes an option. An empty argument has neither and stops here, so
    // substr(1, 1) cannot throw.
    if (arg.find_first_of("/-") == std::string::npos) continue;
    // Only the second character counts: "/25" gives '2', a lone "/" gives '?'.
    std::string letter = ui::UpperCaseText(arg.substr(1, 1));
    size_t at = letter.empty() ? std::string::npos : valid.find(letter);
    result[i] = at == std::string::npos ? '?' : valid[at];
  }
  return result;
}

void SplitPathUpper(const std::string& path, std::string* dir, std::string* name,
                    std::string* ext) {
  size_t dir_end = path.find_last_of("\\:");
  dir_end = dir_end == std::string::npos ? 0 : dir_end + 1;
  // Searching from dir_end keeps a dot in a directory from ending the name: "C:\A.B\RUN.TAR.GZ"
  // gives "C:\A.B\", "RUN" and ".TAR".
  size_t dot = path.find('.', dir_end);
  size_t name_end = dot == std::string::npos ? path.size() : dot;
  *dir = ui::UpperCaseText(path.substr(0, dir_end).substr(0, 67));
  *name = ui::UpperCaseText(path.substr(dir_end, name_end - dir_end).substr(0, 8));
  *ext = ui::UpperCaseText(path.substr(name_end).substr(0, 4));
}

void StartUp(tolv::link::Link& link, int argc, char** argv) {
  const runtime::Doing doing("reading the command line");
  tolv::term::Window(1, 1, 80, 24);
  tolv::term::Write("\r\nTOLV ");
  tolv::term::Write(kTesterVersion);
  tolv::term::SetCheckBreak(true);
  tolv::term::SetTextAttr(ui::ColourScheme().NormalAttr);
  tolv::term::WriteLn();
  ui::HideCursor();
  ScanCommandLine(link, argc, argv);
  if (!runtime::EndRequested()) SelectAndCheckPort(link);
}

}  // namespace app
