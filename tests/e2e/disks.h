// Disks a user's recordings may meet, made for one test in a mount namespace
// of its own (the tester it starts sees them too): a tmpfs of a few
// kilobytes that fills, and a folder mounted read-only. Each is skipped
// where the test may not mount.
#pragma once

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cstdint>
#include <string>

namespace e2e {

class TestDisk {
 public:
  // A tmpfs of `size` at path; read-only when `read_only`, after `fill` has
  // put what it must hold on it.
  TestDisk(const std::string& path, const char* size, bool read_only = false,
           void (*fill)(const std::string& path) = nullptr)
      : path_(path) {
    if (unshare(CLONE_NEWNS) != 0) return;
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return;
    mkdir(path.c_str(), 0700);
    const std::string options = std::string("size=") + size;
    mounted_ = mount("tolv-test", path.c_str(), "tmpfs", 0, options.c_str()) == 0;
    if (mounted_ && fill != nullptr) fill(path);
    if (mounted_ && read_only) {
      mounted_ = mount(nullptr, path.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }
  }
  ~TestDisk() {
    if (mounted_) umount2(path_.c_str(), MNT_DETACH);
  }
  TestDisk(const TestDisk&) = delete;
  TestDisk& operator=(const TestDisk&) = delete;

  bool Mounted() const { return mounted_; }
  uint64_t FreeBytes() const {
    struct statvfs st {};
    return statvfs(path_.c_str(), &st) == 0 ? uint64_t{st.f_bavail} * st.f_frsize : 0;
  }

 private:
  std::string path_;
  bool mounted_ = false;
};

}  // namespace e2e
