// Where the tester and tolv-doctor read what the system says of its devices
// and users: sysfs, /proc, /dev/serial/by-id, udev's database, /etc/group.
// That is "/", unless TOLV_SYSTEM_ROOT names another directory: a scratch
// tree that holds the same paths, as the tests build one.
#pragma once

#include <string>

namespace serial {

// The root, without a trailing slash: empty for "/".
std::string SystemRoot();
// Replaces the root (tolv-doctor --root); an empty root is "/".
void SetSystemRoot(const std::string& root);
// The system's absolute path `path` under the root.
std::string UnderSystemRoot(const std::string& path);

}  // namespace serial
