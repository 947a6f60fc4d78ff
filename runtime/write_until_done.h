// Writes that take a descriptor's room as it comes, for a bounded time: the
// terminal's last output, the notes after the end, a FIFO's reader, a probe's
// frame. Outside the one wait (wait.h): each is the only thing left to do, or
// bounded well within a read window.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

namespace runtime {

// Writes bytes to fd (non-blocking or not): what each write takes, and while
// one takes nothing (EAGAIN, EINTR, 0) a wait for room of at most ms_left(n)
// ms, n the bytes written so far; until all are written, ms_left gives 0 or
// less, or a write fails otherwise. Returns the bytes written, and in *error
// (when given) 0 when all were, EAGAIN when the time was up, or the errno of
// the failed write.
size_t WriteUntilDone(int fd, std::string_view bytes,
                      const std::function<int64_t(size_t written)>& ms_left, int* error = nullptr);

}  // namespace runtime
