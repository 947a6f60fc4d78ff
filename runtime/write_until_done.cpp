/*
 * Alternates write and poll until the bytes are written, the caller's time runs out or a write
 * fails.
 */
#include "runtime/write_until_done.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

namespace runtime {

size_t WriteUntilDone(int fd, std::string_view bytes,
                      const std::function<int64_t(size_t written)>& ms_left, int* error) {
  size_t done = 0;
  int failed = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    // A write returning 0 sets no errno, so n is tested first.
    if (n < 0 && errno != EAGAIN && errno != EINTR) {
      failed = errno;
      break;
    }
    const int64_t left = ms_left(done);
    if (left <= 0) {
      failed = EAGAIN;
      break;
    }
    pollfd p{fd, POLLOUT, 0};
    // The result is not needed: whatever ended the wait, the next write or ms_left decides.
    poll(&p, 1, static_cast<int>(std::min<int64_t>(left, INT_MAX)));
  }
  if (error != nullptr) *error = failed;
  return done;
}

}  // namespace runtime
