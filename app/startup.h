// Program start-up: banner, command line, port check, fatal exit.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "link/link.h"

namespace app {

// The tester's version, in the banner and in the connection header.
inline constexpr char kTesterVersion[] = "V0.7r";

// A plain argument, split and upper-cased.
struct ArgSlot {
  std::string Dir;
  std::string Name;
  std::string Ext;
  bool Free() const { return Dir.empty() && Name.empty() && Ext.empty(); }
};

// Stores the message for the link's exit handler and ends the program with
// code.
// Does not return; called from the start-up's own steps, never from a read.
[[noreturn]] void FatalExit(tolv::link::Link& link, int code, const std::string& message);

// One letter per argument (args excludes the program's path): the option's
// letter from valid, "?" for an option outside it, "*" for a plain argument.
std::string OptionLetters(const std::vector<std::string>& args, const std::string& valid);

// Directory up to the last backslash or colon (67 at most), name up to the
// first dot after it (8), extension from that dot (4); each upper-cased.
void SplitPathUpper(const std::string& path, std::string* dir, std::string* name, std::string* ext);

// The main flow's start: banner, cursor hidden, command line scanned, port
// chosen and checked. Returns when the connection may begin, or when the end
// was asked for meanwhile (a Ctrl-C at the usage text).
void StartUp(tolv::link::Link& link, int argc, char** argv);

}  // namespace app
