// tolv-web's reader of the tester's stream: connects to the socket, hands
// every line to the state, and when the stream is gone (the tester ended,
// or has not started yet) says so and connects again, about twice a
// second, until stopped. It never writes to the socket.
#pragma once

#include <string>

#include "web/live_state.h"

namespace web {

// The longest line taken; a longer one is skipped to its end.
inline constexpr size_t kMaxLine = 1 << 20;

// Reads the stream at path into state until state.Stop(); runs in a thread
// of its own.
void ReadStream(const std::string& path, LiveState& state);

// The lines of `chunk` that complete what `partial` holds, in order; the
// rest of an unfinished line stays in `partial`. A line longer than kMaxLine
// is dropped whole (`*skipping` holds while its end is awaited).
std::vector<std::string> TakeLines(std::string_view chunk, std::string* partial, bool* skipping);

}  // namespace web
