// The program's own path, for the usage text.
#pragma once

#include <string>

namespace runtime {

// The path of the running program as the system reports it; argv0 when the
// system does not say, "tolv" when there is no argv0 either.
std::string ProgramPath(const char* argv0);

}  // namespace runtime
