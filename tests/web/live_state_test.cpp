// What tolv-web makes of the stream's lines: the page's view of the values,
// blank once they are a second old, the fault list with each watch's and
// clear's outcome, the stream gone and back; lines taken whole from the
// socket's pieces.
#include "web/live_state.h"

#include <gtest/gtest.h>

#include "web/stream_reader.h"

namespace {

using nlohmann::json;
using web::Clock;

// The order of "columns" here sets the order of the view's "values" array: Time at index 0, rpm at
// index 1. Time's "decimals":3 must stay the one match for that text, as a later test finds it and
// swaps it.
const std::string kHello =
    R"({"class":"hello","elapsed_s":0.5,"wall_time":"2026-12-22T14:03:11.577+01:00","schema":1,)"
    R"("tester":"TOLV V0.7r","device":"/dev/pts/3","com":1,)"
    R"("ecu":{"version":"K5-TR V2.15","full":"K5-TR V3/2.7.15","ident":[2,15,7,3]},)"
    R"("page":"live","columns":[{"name":"Time","label":"Текущее время","unit":"сек","decimals":3},)"
    R"({"name":"rpm","label":"Частота вращения","unit":"1/мин","decimals":1}],)"
    R"("operating_time":{"name":"operating_time_h","label":"Раб.вр.","unit":"час.","decimals":1}})";

// `t` goes in twice, as elapsed_s and as the Time value. std::to_string writes six decimals, so
// 1.0 is sent as 1.000000 and still compares equal to 1.0 once parsed.
std::string Values(double t, double rpm) {
  return R"({"class":"values","elapsed_s":)" + std::to_string(t) +
         R"(,"wall_time":"x","values":{"Time":)" + std::to_string(t) + R"(,"rpm":)" +
         std::to_string(rpm) + R"(},"operating_time_h":77.1,"mark":null})";
}

// Parsing throws on malformed JSON, so each call also checks that the snapshot is well formed.
// What Snapshot writes to `seen` is dropped here; the waiter's test calls Snapshot itself to keep
// it.
json View(web::LiveState& state, Clock::time_point now, bool history = false) {
  web::Seen seen;
  return json::parse(state.Snapshot(now, history, &seen));
}

TEST(LiveStateTest, TheValuesStandForASecondAndAfterABlankNot) {
  web::LiveState state;
  const Clock::time_point t0 = Clock::now();
  state.Connected();
  ASSERT_TRUE(state.Apply(kHello, t0));
  ASSERT_TRUE(state.Apply(Values(1.0, 781.0), t0));
  json v = View(state, t0 + std::chrono::milliseconds(900));
  EXPECT_TRUE(v["fresh"]);
  EXPECT_EQ(v["values"], json::parse("[1.0, 781.0]"));
  EXPECT_EQ(v["operating_time_h"], 77.1);
  EXPECT_EQ(v["ecu"], "K5-TR V2.15");
  EXPECT_EQ(v["columns"][1]["label"], "Частота вращения");
  EXPECT_EQ(v["columns"][1]["decimals"], 1);
  // A second later no value stands.
  v = View(state, t0 + std::chrono::milliseconds(1000));
  // The limit is exclusive: at 900 ms the values stand, at exactly 1000 ms they are gone. The
  // array keeps one null per column, so the indexes still match the columns.
  EXPECT_FALSE(v["fresh"]);
  EXPECT_EQ(v["values"], json::parse("[null, null]"));
  EXPECT_TRUE(v["operating_time_h"].is_null());
  // Nor after the tester blanked them, until the next values.
  ASSERT_TRUE(state.Apply(Values(2.0, 790.0), t0));
  ASSERT_TRUE(state.Apply(R"({"class":"blank","elapsed_s":3.0,"wall_time":"x"})", t0));
  // Asked at the very instant the values were applied, so age cannot be what blanks them: the
  // blank line did it.
  EXPECT_FALSE(View(state, t0)["fresh"]);
  ASSERT_TRUE(state.Apply(Values(4.0, 800.0), t0));
  EXPECT_EQ(View(state, t0)["values"][1], 800.0);
}

TEST(LiveStateTest, TheFaultsAsLastReadWithEachWatchAndClearsOutcome) {
  web::LiveState state;
  const Clock::time_point now = Clock::now();
  state.Connected();
  // This tells a list not read yet from one that was read and came out empty.
  EXPECT_FALSE(View(state, now)["faults_read"]);
  state.Apply(R"({"class":"faults","faults":[{"bit":0,"code":21,"name":"LoECT"},)"
              R"({"bit":114,"code":178,"name":"MR_o"}]})",
              now);
  state.Apply(R"({"class":"watch","fault":{"bit":114,"code":178,"name":"MR_o"},"cleared":false})",
              now);
  json v = View(state, now);
  EXPECT_TRUE(v["faults_read"]);
  ASSERT_EQ(v["faults"].size(), 2u);
  // A fault without a watch or clear still has its "outcome" key, set to null.
  EXPECT_EQ(v["faults"][0], json::parse(R"({"bit":0,"code":21,"name":"LoECT","outcome":null})"));
  EXPECT_EQ(v["faults"][1]["outcome"], "came_back");
  state.Apply(R"({"class":"clear","faults":[{"bit":0,"code":21,"name":"LoECT","cleared":true},)"
              R"({"bit":114,"code":178,"name":"MR_o","cleared":false}]})",
              now);
  // The new list replaces the old one: bit 0 drops out, while bit 114 keeps the outcome it had
  // before the list was read again.
  state.Apply(R"({"class":"faults","faults":[{"bit":114,"code":178,"name":"MR_o"}]})", now);
  v = View(state, now);
  ASSERT_EQ(v["faults"].size(), 1u);
  EXPECT_EQ(v["faults"][0]["code"], 178);
  EXPECT_EQ(v["faults"][0]["outcome"], "came_back");
  state.Apply(R"({"class":"page","page":"rack"})", now);
  EXPECT_EQ(View(state, now)["page"], "rack");
}

TEST(LiveStateTest, WhatIsNoObjectOfTheStreamChangesNothing) {
  web::LiveState state;
  const Clock::time_point now = Clock::now();
  state.Connected();
  state.Apply(kHello, now);
  // json objects keep their keys sorted, so two dumps can be compared as text.
  const std::string before = View(state, now).dump();
  for (const char* line : {"", "not json", "[1,2]", "{\"class\":", "42", "\"text\""}) {
    EXPECT_FALSE(state.Apply(line, now)) << line;
  }
  // Objects of a class it does not know, or with members of another type.
  state.Apply(R"({"class":"news","page":"rack"})", now);
  state.Apply(R"({"class":"page","page":7})", now);
  state.Apply(R"({"class":"values","values":[1,2]})", now);
  json v = View(state, now);
  // A page of the wrong type reads as an empty string. That is the one difference expected, so
  // "live" is put back before the whole view is compared with `before`.
  EXPECT_EQ(v["page"], "");
  v["page"] = "live";
  EXPECT_EQ(v.dump(), before);
}

TEST(LiveStateTest, TheStreamGoneIsSaidWithTheEndAndANewConnectionStartsAfresh) {
  web::LiveState state;
  const Clock::time_point now = Clock::now();
  EXPECT_FALSE(View(state, now)["connected"]);
  state.Disconnected("/tmp/s: No such file or directory");
  EXPECT_EQ(View(state, now)["problem"], "/tmp/s: No such file or directory");
  state.Connected();
  state.Apply(kHello, now);
  state.Apply(Values(1, 780), now);
  state.Apply(R"({"class":"end","status":0})", now);
  state.Disconnected("");
  json v = View(state, now);
  EXPECT_FALSE(v["connected"]);
  EXPECT_TRUE(v["ended"]);
  EXPECT_EQ(v["status"], 0);
  // The values were applied at this same `now`, so they went with the stream and not through age.
  EXPECT_FALSE(v["fresh"]);
  state.Connected();
  v = View(state, now);
  EXPECT_TRUE(v["connected"]);
  EXPECT_FALSE(v["ended"]);
  EXPECT_TRUE(v["columns"].empty());
}

TEST(LiveStateTest, TheChartsKeepTheLastMinuteAtMostTenPointsASecond) {
  web::LiveState state;
  const Clock::time_point now = Clock::now();
  state.Connected();
  state.Apply(kHello, now);
  // 90 s of values at the line's rate.
  for (int i = 0; i < 90 * 95; ++i) state.Apply(Values(i / 95.0, 780 + i % 7), now);
  // Every line was applied at one and the same `now`, so the minute kept, the spacing and the rate
  // must all come from the times inside the lines.
  const json v = View(state, now, true);
  const json& points = v["history"];
  // Lines come 1/95 s apart, so nine steps make 0.095 s, too short, and ten make 0.105 s. A minute
  // then holds about 60 / 0.105 = 570 points.
  ASSERT_GE(points.size(), 550u);
  // At exactly 0.1 s apart, 60 s has 600 gaps and so 601 points.
  EXPECT_LE(points.size(), 601u);
  EXPECT_GE(points.front()["t"].get<double>(), points.back()["t"].get<double>() - 60.0);
  for (size_t i = 1; i < points.size(); ++i) {
    EXPECT_GE(points[i]["t"].get<double>() - points[i - 1]["t"].get<double>(), 0.1 - 1e-9);
  }
  EXPECT_NEAR(v["line"]["rate"].get<double>(), 95.0, 1.0);
  EXPECT_FALSE(View(state, now).contains("history"));
}

TEST(LiveStateTest, AWaiterWakesOnAChangeAndWhenTheValuesGoStale) {
  web::LiveState state;
  state.Connected();
  state.Apply(kHello, Clock::now());
  state.Apply(Values(1, 780), Clock::now());
  web::Seen seen;
  state.Snapshot(Clock::now(), false, &seen);
  // The wait compares against `seen`, so it has to start out fresh for going stale to count as a
  // change.
  ASSERT_TRUE(seen.fresh);
  // Nothing comes: the wait ends when the values are a second old.
  const Clock::time_point start = Clock::now();
  EXPECT_TRUE(state.WaitForChange(seen, start + std::chrono::seconds(10)));
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
  // Taking a new snapshot brings `seen` up to date; with the old one the next wait would have a
  // change to report at once.
  state.Snapshot(Clock::now(), false, &seen);
  EXPECT_FALSE(seen.fresh);
  state.Stop();
  // After Stop both waits return false, which tells their callers to finish rather than go round
  // again.
  EXPECT_FALSE(state.WaitForChange(seen, Clock::now() + std::chrono::seconds(10)));
  EXPECT_FALSE(state.Pause(std::chrono::seconds(10)));
}

TEST(TakeLinesTest, LinesAreTakenWholeAcrossPiecesAndAnOverlongOneIsDropped) {
  std::string partial;
  bool skipping = false;
  EXPECT_TRUE(web::TakeLines("{\"a\":", &partial, &skipping).empty());
  // `partial` carries the unfinished text between calls: this piece completes the first line and
  // leaves the start of the second behind.
  EXPECT_EQ(web::TakeLines("1}\n{\"b\"", &partial, &skipping),
            std::vector<std::string>{"{\"a\":1}"});
  // An empty line is handed on as an empty string; Apply is what turns it down.
  EXPECT_EQ(web::TakeLines(":2}\n\n", &partial, &skipping),
            (std::vector<std::string>{"{\"b\":2}", ""}));
  const std::string huge(web::kMaxLine + 10, 'x');
  EXPECT_TRUE(web::TakeLines(huge, &partial, &skipping).empty());
  EXPECT_TRUE(skipping);
  // "yyy" is still the overlong line's tail, dropped up to its line end; "next" is the first line
  // taken after it.
  EXPECT_EQ(web::TakeLines("yyy\nnext\n", &partial, &skipping), std::vector<std::string>{"next"});
  EXPECT_FALSE(skipping);
}

TEST(LiveStateTest, ANumberOutOfItsRangeIsTakenForNone) {
  web::LiveState state;
  const Clock::time_point t0 = Clock::now();
  state.Connected();
  std::string hello = kHello;
  // 12 is the length of "decimals":3 with its quotes. 1e30 fits no int, and converting such a
  // double to one is undefined in C++, so the range has to be checked first.
  hello.replace(hello.find("\"decimals\":3"), 12, "\"decimals\":1e30");
  ASSERT_TRUE(state.Apply(hello, t0));
  EXPECT_EQ(View(state, t0)["columns"][0]["decimals"], 0);
  ASSERT_TRUE(
      state.Apply(R"({"class":"end","elapsed_s":3.0,"wall_time":"x","status":-1e300})", t0));
}

}  // namespace
