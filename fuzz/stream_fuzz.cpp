// tolv-web's reader of the stream, fed any bytes as the socket might bring
// them, in pieces cut where the input's first byte says:
// - the lines taken from the pieces are the lines of the whole text, split
//   at its line ends, but for the last one without an end;
// - the state takes every line (a line that is no JSON object changes
//   nothing), and its view is always one JSON object that parses, with as
//   many values as columns.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fuzz/check.h"
#include "web/live_state.h"
#include "web/stream_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t piece = 1 + data[0] % 64;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::vector<std::string> expected;
  for (size_t from = 0;;) {
    const size_t end = text.find('\n', from);
    if (end == std::string::npos) break;
    expected.push_back(text.substr(from, end - from));
    from = end + 1;
  }
  std::string partial;
  bool skipping = false;
  std::vector<std::string> taken;
  for (size_t at = 0; at < text.size(); at += piece) {
    for (std::string& line :
         web::TakeLines(std::string_view(text).substr(at, piece), &partial, &skipping)) {
      taken.push_back(std::move(line));
    }
  }
  FUZZ_CHECK(taken == expected);

  web::LiveState state;
  state.Connected();
  const web::Clock::time_point now = web::Clock::now();
  for (const std::string& line : taken) state.Apply(line, now);
  web::Seen seen;
  for (bool history : {false, true}) {
    const nlohmann::json view =
        nlohmann::json::parse(state.Snapshot(now, history, &seen), nullptr, false);
    FUZZ_CHECK(view.is_object());
    FUZZ_CHECK(view["columns"].is_array() && view["values"].is_array());
    FUZZ_CHECK(view["values"].size() == view["columns"].size() || view["values"].empty());
  }
  return 0;
}
