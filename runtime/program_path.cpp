/*
 * Asks the kernel for the running executable's path, falling back to argv0.
 */
#include "runtime/program_path.h"

#include <unistd.h>

#include <climits>

namespace runtime {

std::string ProgramPath(const char* argv0) {
  char path[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  // readlink adds no NUL, so n bounds the string.
  if (n > 0) return std::string(path, static_cast<size_t>(n));
  return argv0 ? argv0 : "tolv";
}

}  // namespace runtime
