#include "serial/system_root.h"

#include <cstdlib>
#include <optional>

namespace serial {

namespace {

// The root the system's files are read under: written by the first
// SystemRoot (from the environment) and by SetSystemRoot.
std::optional<std::string> Root;

std::string WithoutTrailingSlashes(std::string root) {
  while (!root.empty() && root.back() == '/') root.pop_back();
  return root;
}

}  // namespace

std::string SystemRoot() {
  if (!Root) {
    const char* root = std::getenv("TOLV_SYSTEM_ROOT");
    Root = WithoutTrailingSlashes(root ? root : "");
  }
  return *Root;
}

void SetSystemRoot(const std::string& root) {
  Root = WithoutTrailingSlashes(root);
}

std::string UnderSystemRoot(const std::string& path) {
  return SystemRoot() + path;
}

}  // namespace serial
