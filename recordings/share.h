// The session's stream for other programs, TOLV_SHARE=PATH: a Unix stream
// socket the tester listens on, where up to 16 readers at once take lines
// (the stream's JSON objects, made by app/share_stream). This module holds
// the socket and its readers and never waits on one:
// - joining and leaving are seen in the program's one wait (the socket and
//   each reader are parties of it, wake.h): a reader that joins gets the
//   greeting at once; one more than the limit is accepted, given one line
//   that says why, and closed;
// - lines are queued for every reader and written to each without blocking
//   and whole: the rest of a line a reader took in part goes out before
//   anything else, and what a reader cannot take is dropped for it alone
//   and counted;
// - a reader that has taken nothing for 5 s while lines waited for it is
//   closed;
// - a reader cannot write to the tester: its side of the socket is shut for
//   writing, and the tester reads nothing from it.
// The trace notes each reader that joins or leaves, with its counts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace recordings {

// How many readers at once, and how long one may take nothing.
struct ShareLimits {
  int readers = 16;
  int64_t idle_ns = 5'000'000'000;
};

// What a reader was given, and what it could not take.
struct ShareReaderCounts {
  int number = 0;  // in the order they joined, from 1
  uint64_t lines_sent = 0;
  uint64_t lines_dropped = 0;
  uint64_t bytes_dropped = 0;
};

// Makes the socket at path and listens on it, as a party of the waits. The
// socket gets mode 0600, or with a group (its name) 0660 and that group. A
// path that is there and is not a socket (a file, a directory, a symlink
// whatever it points to, a FIFO, a device) is refused and left as it is; a
// socket nobody listens on (left by a tester that ended) is replaced; one a
// program listens on is refused. False with one line in why, naming
// `variable` (or `group_variable`) and the reason; nothing is changed then.
bool OpenShare(const std::string& variable, const std::string& path,
               const std::string& group_variable, const std::string& group, std::string* why);
bool Sharing();

// The lines a reader gets the moment it joins (each with its line end), and
// the one line a reader gets when the limit is reached, before it is closed.
void SetShareGreeting(std::string (*greeting)(), const std::string& refusal);
// Tests use shorter limits.
void SetShareLimits(const ShareLimits& limits);

// Queues one line (without its line end) for every reader now joined.
void ShareLine(std::string_view line);
// Whether lines are queued.
bool ShareLinesWaiting();
// Writes what is queued to every reader, as much as each takes now; closes a
// reader that has taken nothing for the limit, or that has gone; listens
// again a second after the system had no descriptor for a reader.
void ShareFlush();

// Writes what is queued and `last_line`, closes every reader and the socket,
// and removes the socket when it is still the one made. Later calls do
// nothing.
void CloseShare(std::string_view last_line);

// The readers joined now, oldest first, and how many they are.
std::vector<ShareReaderCounts> ShareReaders();
int ShareReaderCount();

}  // namespace recordings
