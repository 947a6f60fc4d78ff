// The trace a replay reads, two ways:
// - a run of frames and reads made from the input, written with the tester's
//   own trace lines and read back: the reader must take it, and every frame's
//   answers must be, in order, what came after the frame's whole echo up to
//   the next frame (found here by a plain search), with each answer's delay
//   the time between the reads that began it and the answer before;
// - the input as text: nothing crashes, and a trace taken whole holds one
//   answer, silent or not, for every tx line in it.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "recordings/trace.h"
#include "sim/replay.h"

namespace {

using Bytes = std::vector<uint8_t>;

void Check(bool ok) {
  if (!ok) std::abort();
}

struct Expected {
  Bytes bytes;
  double delay = 0.0;
};

// Writes a run from the input and the answers the replay must find in it.
std::string MakeRun(FuzzedDataProvider& in, std::map<Bytes, std::vector<Expected>>* expected) {
  std::string text = "# tolv trace 1, /dev/ttyUSB0, 38400 8N1, 2026-12-22T14:03:11+01:00\n";
  // A handful of frames, so that frames come back and their echoes turn up.
  std::vector<Bytes> frames(1 + in.ConsumeIntegralInRange<size_t>(0, 3));
  for (Bytes& f : frames) {
    f = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(1, 6));
    if (f.empty()) f.push_back(0x09);
  }
  int64_t now = 0;
  bool open = false;
  Bytes frame, back;
  std::vector<int64_t> read_at;  // the time of each byte of `back`
  double last_answer = -1.0;
  const auto finish = [&] {
    if (!open) return;
    Expected e;
    const auto echo = std::search(back.begin(), back.end(), frame.begin(), frame.end());
    if (echo != back.end()) {
      const size_t start = static_cast<size_t>(echo - back.begin()) + frame.size();
      e.bytes.assign(back.begin() + static_cast<std::ptrdiff_t>(start), back.end());
      if (!e.bytes.empty()) {
        const double at = static_cast<double>(read_at[start] / 1000) / 1e6;
        e.delay = last_answer < 0 ? 0.0 : std::max(0.0, at - last_answer);
        last_answer = at;
      }
    }
    (*expected)[frame].push_back(e);
  };
  while (in.remaining_bytes() > 0) {
    now += in.ConsumeIntegralInRange<int64_t>(0, 300'000'000);
    switch (in.ConsumeIntegralInRange<int>(0, 3)) {
      case 0: {  // a frame sent
        finish();
        frame = frames[in.ConsumeIntegralInRange<size_t>(0, frames.size() - 1)];
        back.clear();
        read_at.clear();
        open = true;
        text += recordings::TraceBytesLine(now, "tx", frame.data(), frame.size()) + "\n";
        break;
      }
      case 1: {  // the frame's own bytes back, maybe cut or garbled
        Bytes read = frame;
        if (in.ConsumeBool() && !read.empty())
          read.resize(in.ConsumeIntegralInRange<size_t>(1, read.size()));
        if (in.ConsumeBool() && !read.empty()) read[0] = in.ConsumeIntegral<uint8_t>();
        if (read.empty()) break;
        text += recordings::TraceBytesLine(now, "rx", read.data(), read.size()) + "\n";
        back.insert(back.end(), read.begin(), read.end());
        read_at.insert(read_at.end(), read.size(), now);
        break;
      }
      case 2: {  // any bytes
        Bytes read = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(1, 40));
        if (read.empty()) break;
        text += recordings::TraceBytesLine(now, "rx", read.data(), read.size()) + "\n";
        back.insert(back.end(), read.begin(), read.end());
        read_at.insert(read_at.end(), read.size(), now);
        break;
      }
      default:
        text += in.ConsumeBool() ? "# device lost " + recordings::TraceSeconds(now) + "\n"
                                 : "# not recorded 3 bytes before " +
                                       recordings::TraceSeconds(now) + " (trace buffer full)\n";
        break;
    }
  }
  finish();
  text += recordings::TraceEndComment(now) + "\n";
  return text;
}

void CheckRoundTrip(FuzzedDataProvider& in) {
  std::map<Bytes, std::vector<Expected>> expected;
  const std::string text = MakeRun(in, &expected);
  std::istringstream stream(text);
  sim::ReplayTrace trace;
  std::string why;
  Check(sim::ParseTrace(stream, "run", &trace, &why));
  Check(trace.answers.size() == expected.size());
  for (const auto& [frame, answers] : expected) {
    const auto found = trace.answers.find(frame);
    Check(found != trace.answers.end() && found->second.size() == answers.size());
    for (size_t i = 0; i < answers.size(); ++i) {
      Check(found->second[i].bytes == answers[i].bytes);
      Check(std::fabs(found->second[i].delay - answers[i].delay) < 1e-6);
    }
  }
}

void CheckText(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::istringstream stream(text);
  sim::ReplayTrace trace;
  std::string why;
  if (!sim::ParseTrace(stream, "text", &trace, &why)) {
    Check(why.starts_with("text:"));
    return;
  }
  size_t sent = 0;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty() && line[0] >= '0' && line[0] <= '9' &&
        line.find(" tx ") != std::string::npos) {
      ++sent;
    }
  }
  size_t answers = 0;
  for (const auto& [frame, recorded] : trace.answers) answers += recorded.size();
  Check(answers == sent);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  if (data[0] & 1) {
    FuzzedDataProvider in(data + 1, size - 1);
    CheckRoundTrip(in);
  } else {
    CheckText(data + 1, size - 1);
  }
  return 0;
}
