// Matching the echo of what was sent against the bytes the line brings back.
// The echo is the sent bytes themselves, back whole and in order; what comes
// before it belongs to nobody and is thrown away, what follows it is the
// ECU's answer. The echo is the first whole copy of the sent bytes. Whole
// copies right behind it, back to back, may be the late echo of an earlier,
// equal frame, or the start of an answer that begins with the frame's own
// bytes: they are kept with the answer and counted, and the answer's checks
// (reply_check.h) decide which reading is the ECU's. A copy later inside the
// answer is data. Bytes in, verdict out: no device, ring or clock here.
#pragma once

#include <cstdint>
#include <string>

namespace tolv::link {

constexpr int kEchoListSize = 252;
// An answer keeps at most 255 bytes, as a short string does.
constexpr size_t kReplyCapacity = 255;

// The echo expected back: the bytes sent since the frame being sent began,
// or since the last echo came back whole, in the order sent. `seen` counts
// how many of them the bytes taken last have matched, in order;
// `fallback[i]` is the longest proper prefix of list[0..i] that also ends
// it, so that a byte that breaks a partial match can still begin or go on
// with the real one (a stray 09 just before the echo of 09 84 ...). `best`
// is the most of the echo matched so far, which a byte that breaks the
// match does not take back. `taken` counts the bytes taken until the echo
// came back whole, so that one ahead of it is known; `copy` how many bytes
// of one more copy have come right behind the echo (or the copy skipped
// last), -1 once a byte of the answer has broken it.
struct EchoState {
  uint8_t list[kEchoListSize];
  int fallback[kEchoListSize];
  int entries = 0;
  int seen = 0;
  bool back = false;  // the echo came back whole: what follows is the ECU's
  int best = 0;
  int taken = 0;
  int copy = 0;
};

// What a byte taken from the line is: part of the echo or ahead of it, a
// byte behind the echo, or the last byte of one more whole copy of the echo
// right behind it (or behind the copy before).
enum class EchoVerdict { kNotData, kData, kEchoAgain };

// The bytes behind the echo, as the line brought them: `copies` whole copies
// of the echo stand back to back at their start, the last ending at
// `copies_end`. Read behind none of them, behind one, ..., behind all, they
// are the readings of the answer that its checks choose from.
struct BehindEcho {
  std::string bytes;
  int copies = 0;
  size_t copies_end = 0;
  // The bytes behind the first k copies (0 <= k <= copies).
  std::string Behind(int k) const;
  // The bytes behind every copy.
  std::string BehindAll() const { return bytes.substr(copies_end); }
};

// Forgets the echo expected back: bytes still to come of it will be taken
// for bytes ahead of the next one and thrown away.
void ForgetEcho(EchoState& echo);
// Appends b to the echo expected back; a byte sent after the echo came back
// whole begins a new one. A full list gives up its oldest entry, whose echo
// is long overdue, and the match starts afresh.
void AddEcho(EchoState& echo, uint8_t b);
// Takes b as the next byte of the line. `*newly_matched` is set to how many
// echo bytes it adds to the most matched so far (0 when it adds none).
EchoVerdict TakeEchoByte(EchoState& echo, uint8_t b, int* newly_matched);
// The bytes of the echo not yet seen back.
int EchoLeft(const EchoState& echo);
// Whether the echo came back whole with nothing ahead of it: the line was
// quiet between the answer before and this frame, which confirms that
// answer.
bool EchoClean(const EchoState& echo);

// Adds the byte taken, with its verdict, to the bytes behind the echo: every
// byte behind it is kept, and the last byte of a whole copy right behind it
// (or behind the copy before) counts that copy. True once they hold
// kReplyCapacity bytes and take no more.
bool CollectAnswer(BehindEcho& behind, EchoVerdict verdict, uint8_t b);

// The bytes the line brings behind the echo of `sent` when `line` is all
// that comes back: every byte goes through TakeEchoByte and CollectAnswer in
// order, and collecting stops once they are full.
BehindEcho BytesBehindEcho(const std::string& sent, const std::string& line);

}  // namespace tolv::link
