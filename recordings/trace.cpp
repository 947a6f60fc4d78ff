// The line trace: the device's reads are kept as they came in a fixed
// buffer, merged with the frames sent by their times, and written as whole
// lines to the file when it is due.
#include "recordings/trace.h"

#include <algorithm>
#include <cstdio>
#include <deque>

#include "recordings/recording.h"
#include "runtime/clock.h"
#include "runtime/exit.h"
#include "text/printable.h"

namespace recordings {

namespace {

constexpr char kHeader[] = "# tolv trace 1";
// One read of the device takes at most this many bytes.
constexpr size_t kMaxReadBytes = 256;
// The events are made into lines once the file is due for a write, about
// once a second: room for several seconds of a line that keeps to its baud.
constexpr uint32_t kEventSlots = 1024;
// They are made into lines inside a read window once this many slots are
// taken (a flooding line).
constexpr uint32_t kNearlyFull = kEventSlots * 3 / 4;
// A note on the device needs a slot even when bytes no longer get one.
constexpr uint32_t kSlotsKeptForNotes = 4;

enum class EventKind : uint8_t { kBytes, kDeviceLost, kDeviceBack };

struct Event {
  int64_t at;            // since the port was opened
  uint32_t lost_before;  // bytes received before this event that found no room
  EventKind kind;
  uint16_t size;
  uint8_t bytes[kMaxReadBytes];
};

// A frame sent or a comment, waiting to be merged with the device's
// events. A frame keeps its bytes until its line is made.
struct SentLine {
  int64_t at;
  bool frame;
  std::string text;
};

// The trace's file and what waits to go into it. Written by the foreground
// alone: StartTrace and EndTrace; the device's reads through Record
// (TraceReceived, TraceDeviceLost, TraceDeviceBack); the frames and comments
// (TraceSent, TraceComment); the lines made when due (TraceWritePending,
// TraceKeepUp, through TakeEvents). Others read it through Tracing alone.
struct TraceState {
  RecordingFile file;
  bool active = false;
  bool header_written = false;
  bool ended = false;
  bool end_arranged = false;  // EndTrace is a step of the end, once for the run
  std::string end_fields;
  // The device's reads, from event_tail (the oldest not yet made into a
  // line) to event_head. A read is recorded in the wait that brought it,
  // after the frame it answers was sent, so the frames sent so far are
  // always in `sent` when the events are taken.
  Event events[kEventSlots];
  uint32_t event_head = 0;
  uint32_t event_tail = 0;
  // Bytes that found no room since the last event recorded.
  uint32_t lost_bytes = 0;
  std::deque<SentLine> sent;
  std::string line_buffer;  // AddBytesLine's, kept for its room
};
TraceState Trace;

uint32_t SlotsTaken(uint32_t head, uint32_t tail) {
  return (head + kEventSlots - tail) % kEventSlots;
}

int64_t SinceOpened() {
  return RecordingTime();
}

// One event of at most kMaxReadBytes into the buffer, unless no more than
// `keep` slots would be left free; then its bytes are counted as lost.
void Record(EventKind kind, const uint8_t* bytes, size_t n, uint32_t keep) {
  if (!Trace.active) return;
  if (kEventSlots - 1 - SlotsTaken(Trace.event_head, Trace.event_tail) <= keep) {
    Trace.lost_bytes += static_cast<uint32_t>(n);
    return;
  }
  Event& e = Trace.events[Trace.event_head];
  e.at = SinceOpened();
  e.lost_before = Trace.lost_bytes;
  Trace.lost_bytes = 0;
  e.kind = kind;
  e.size = static_cast<uint16_t>(n);
  std::copy_n(bytes, n, e.bytes);
  Trace.event_head = (Trace.event_head + 1) % kEventSlots;
}

void AppendHex(std::string* text, const uint8_t* bytes, size_t n) {
  static const char kDigits[] = "0123456789ABCDEF";
  const size_t at = text->size();
  text->resize(at + n * 3);
  char* out = text->data() + at;
  for (size_t i = 0; i < n; ++i) {
    *out++ = ' ';
    *out++ = kDigits[bytes[i] >> 4];
    *out++ = kDigits[bytes[i] & 0xF];
  }
}

std::string Hex(const uint8_t* bytes, size_t n) {
  std::string text;
  AppendHex(&text, bytes, n);
  return text;
}

void AppendBytesLine(std::string* line, int64_t at, const char* direction, const uint8_t* bytes,
                     size_t n) {
  AppendRecordingSeconds(line, at);
  line->push_back(' ');
  line->append(direction);
  AppendHex(line, bytes, n);
}

// A line of bytes made in one buffer kept for it, not in strings of its own.
void AddBytesLine(int64_t at, const char* direction, const uint8_t* bytes, size_t n) {
  Trace.line_buffer.clear();
  AppendBytesLine(&Trace.line_buffer, at, direction, bytes, n);
  AddLine(&Trace.file, Trace.line_buffer);
}

std::string LostComment(uint32_t bytes, int64_t before) {
  return "# not recorded " + std::to_string(bytes) + " bytes before " + TraceSeconds(before) +
         " (trace buffer full)";
}

void AddEvent(const Event& e) {
  if (e.lost_before > 0) AddLine(&Trace.file, LostComment(e.lost_before, e.at));
  switch (e.kind) {
    case EventKind::kBytes:
      AddBytesLine(e.at, "rx", e.bytes, e.size);
      break;
    case EventKind::kDeviceLost:
      AddLine(&Trace.file, "# device lost " + TraceSeconds(e.at));
      break;
    case EventKind::kDeviceBack:
      AddLine(&Trace.file, "# device back " + TraceSeconds(e.at));
      break;
  }
}

// Moves the sent frames up to `until` (all with a negative bound) into the
// file's lines.
void AddSentUntil(int64_t until) {
  while (!Trace.sent.empty() && (until < 0 || Trace.sent.front().at <= until)) {
    const SentLine& s = Trace.sent.front();
    if (s.frame) {
      const auto* bytes = reinterpret_cast<const uint8_t*>(s.text.data());
      AddBytesLine(s.at, "tx", bytes, s.text.size());
    } else {
      AddLine(&Trace.file, s.text);
    }
    Trace.sent.pop_front();
  }
}

void EndTraceOnExit() {
  EndTrace();
}

// Moves every event received so far, and the frames and comments that stand
// before them, into the file's lines; then the frames and comments after them.
void TakeEvents() {
  while (Trace.event_tail != Trace.event_head) {
    const Event& e = Trace.events[Trace.event_tail];
    // A frame goes before the bytes that came after it went out.
    AddSentUntil(e.at);
    AddEvent(e);
    Trace.event_tail = (Trace.event_tail + 1) % kEventSlots;
  }
  AddSentUntil(-1);
}

// Another recording (or the trace itself) could not write some of its lines:
// the trace says so where it stands.
void OnLoss(const RecordingFile& file, const RecordingLoss& loss) {
  TraceComment(LossComment(file, loss));
}

}  // namespace

bool StartTrace(std::string* why) {
  Trace.active = false;
  ForgetLossTotals();
  if (!OpenRecordingFile("TOLV_TRACE", &Trace.file, why)) return false;
  if (!Recording(Trace.file)) return true;
  Trace.header_written = false;
  Trace.ended = false;
  Trace.end_fields.clear();
  SetRecordingTimeBase(0);
  Trace.event_head = 0;
  Trace.event_tail = 0;
  Trace.lost_bytes = 0;
  Trace.sent.clear();
  Trace.active = true;
  if (!Trace.end_arranged) runtime::ArrangeEndStep(runtime::EndStep::kTrace, EndTraceOnExit);
  Trace.end_arranged = true;
  AddRecordingWriter(TraceWritePending);
  SetLossListener(OnLoss);
  return true;
}

bool Tracing() {
  return Trace.active;
}

void TraceLineOpened(const std::string& path, uint32_t baud) {
  if (RecordingTime() == 0) SetRecordingTimeBase(runtime::MonotonicNs());
  if (!Tracing() || Trace.header_written) return;
  Trace.header_written = true;
  AddLine(&Trace.file, std::string(kHeader) + ", " + text::PrintableText(path) + ", " +
                           std::to_string(baud) + " 8N1, " + LocalIsoTimeNow(false));
  WritePendingLines(&Trace.file);
}

int64_t TraceNow() {
  return SinceOpened();
}

void TraceReceived(const uint8_t* bytes, size_t n) {
  for (size_t done = 0; done < n; done += kMaxReadBytes) {
    Record(EventKind::kBytes, bytes + done, std::min(n - done, kMaxReadBytes), kSlotsKeptForNotes);
  }
}

void TraceDeviceLost() {
  Record(EventKind::kDeviceLost, nullptr, 0, 0);
}

void TraceDeviceBack() {
  Record(EventKind::kDeviceBack, nullptr, 0, 0);
}

void TraceSent(const uint8_t* bytes, size_t n, size_t taken, int64_t at) {
  if (!Tracing()) return;
  if (taken > 0) Trace.sent.push_back({at, true, std::string(bytes, bytes + taken)});
  if (taken < n) {
    Trace.sent.push_back({at, false,
                          "# not sent" + Hex(bytes + taken, n - taken) + " at " + TraceSeconds(at) +
                              " (the device took no more)"});
  }
}

void TraceComment(const std::string& line) {
  if (!Tracing()) return;
  Trace.sent.push_back({SinceOpened(), false, line});
}

// The lines are made when the file is due for a write, a second's worth at
// a time: made at every exchange, each would find the code that makes it
// cold again.
void TraceWritePending() {
  if (!Tracing()) return;
  const bool waiting = !Trace.sent.empty() || Trace.event_head != Trace.event_tail;
  if (!LinesDue(Trace.file, waiting)) {
    TraceKeepUp();
    return;
  }
  TakeEvents();
  WriteLinesWhenDue(&Trace.file);
}

void TraceKeepUp() {
  if (!Tracing()) return;
  if (SlotsTaken(Trace.event_head, Trace.event_tail) >= kNearlyFull) TakeEvents();
}

void EndTrace() {
  if (Trace.file.fd < 0 || Trace.ended) return;
  Trace.ended = true;
  if (!Trace.header_written) {
    AddLine(&Trace.file, std::string(kHeader) + ", no port opened, " + LocalIsoTimeNow(false));
  }
  TakeEvents();
  Trace.active = false;
  const int64_t end = SinceOpened();
  // The last lines go out first, so that the totals of what every recording
  // lost are whole; they and the end go into the room kept for them.
  WritePendingLines(&Trace.file);
  std::string closing;
  if (Trace.lost_bytes > 0) closing = LostComment(Trace.lost_bytes, end) + "\n";
  Trace.lost_bytes = 0;
  closing += LossTotals() + TraceEndComment(end, Trace.end_fields) + "\n";
  CloseRecordingFile(&Trace.file, closing);
}

std::string TraceSeconds(int64_t ns) {
  return RecordingSeconds(ns);
}

std::string TraceBytesLine(int64_t at, const char* direction, const uint8_t* bytes, size_t n) {
  std::string line;
  AppendBytesLine(&line, at, direction, bytes, n);
  return line;
}

void SetTraceEndFields(const std::string& fields) {
  Trace.end_fields = fields;
}

std::string TraceEndComment(int64_t at, const std::string& fields) {
  std::string line = "# end " + TraceSeconds(at);
  if (!fields.empty()) line += " " + fields;
  return line;
}

}  // namespace recordings
