// tolv-web's server as a browser and an intruder meet it: the page stands
// alone, a request without the token gets 403 and nothing else, the events
// come at most 10 a second and a page that stops reading gets the newest
// state when it reads again, not a queue of old ones.
#include "web/server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <regex>
#include <thread>

#include <gtest/gtest.h>

#include "web/page.h"

namespace {

using nlohmann::json;
using web::Clock;

// The wrong tokens are ones a careless comparison might accept: nothing at all, a prefix one
// character short, the token with a character added, and the same characters moved round by one
// place. NewToken runs twice so that a fixed value fails too.
TEST(TokenTest, OnlyTheSameTokenPasses) {
  std::string why;
  const std::string token = web::NewToken(&why);
  ASSERT_EQ(token.size(), 32u) << why;
  EXPECT_TRUE(std::regex_match(token, std::regex("[0-9a-f]{32}")));
  EXPECT_NE(web::NewToken(&why), token);
  EXPECT_TRUE(web::SameToken(token, token));
  for (const std::string& other : {std::string(), token.substr(0, 31), token + "0",
                                   std::string(32, '0'), token.substr(1) + token[0]}) {
    EXPECT_FALSE(web::SameToken(other, token)) << other;
  }
}

TEST(TokenTest, WithoutATokenOnlyTheLoopbacksNamesPass) {
  struct Case {
    const char* host;
    bool passes;
  };
  const Case kCases[] = {
      {"127.0.0.1", true},          {"127.0.0.1:8080", true},  {"localhost:8080", true},
      {"[::1]:8080", true},         {"[::1]", true},           {"", false},
      {"evil.example:8080", false}, {"127.0.0.1.evil", false}, {"localhost.evil:8080", false},
      {"127.0.0.1:80x", false},     {"127.0.0.1:", false},     {"[::1]x", false},
  };
  for (const Case& c : kCases) EXPECT_EQ(web::LoopbackHost(c.host), c.passes) << c.host;
}

TEST(PageTest, ThePageStandsAloneInEitherLanguage) {
  for (web::Language language : {web::Language::kRussian, web::Language::kEnglish}) {
    const std::string page = web::PageHtml(language, "events?token=abc");
    EXPECT_TRUE(page.starts_with("<!DOCTYPE html>"));
    EXPECT_NE(page.find(language == web::Language::kEnglish ? "<html lang=\"en\">"
                                                            : "<html lang=\"ru\">"),
              std::string::npos);
    EXPECT_NE(page.find("events: \"events?token=abc\""), std::string::npos);
    // Nothing is fetched from elsewhere: no address, no linked file.
    for (const char* outside : {"http:", "https:", "src=", "href=", "<link", "@import", "url("}) {
      // This searches the raw text, so a comment or label in the page that merely contains one of
      // these pieces fails the test as well.
      EXPECT_EQ(page.find(outside), std::string::npos) << outside;
    }
    EXPECT_EQ(page.find("@LANG@"), std::string::npos);
  }
}

// A server on a free port of 127.0.0.1 in a thread of its own, over a state
// the test feeds.
std::atomic<int> ServedPort{0};

// The constructor waits until the server reports its port, or 20 s, so a test can connect right
// away; the destructor stops the server and joins its thread. The port is one global, so two of
// these cannot live at the same time.
struct Running {
  explicit Running(const std::string& token) {
    // Clears the port of an earlier test's server, which the wait below would otherwise take for
    // this one's.
    ServedPort = 0;
    web::ServeOptions options;
    options.port = 0;
    options.token = token;
    // options is copied because it is a local of the constructor and the thread outlives that
    // call; state is reached through this, which stays valid until the destructor has joined the
    // thread.
    thread = std::thread([this, options] {
      std::string why;
      EXPECT_TRUE(web::Serve(
          state, options, [](int port) { ServedPort = port; }, &why))
          << why;
    });
    const Clock::time_point until = Clock::now() + std::chrono::seconds(20);
    while (ServedPort == 0 && Clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_NE(ServedPort, 0) << "the server did not start";
  }
  ~Running() {
    state.Stop();
    web::StopServing();
    thread.join();
  }
  web::LiveState state;
  std::thread thread;
};

// A connection to the server; -1 when it cannot be made.
int Connect(int port, int receive_buffer = 0) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (receive_buffer > 0) {
    // Set before connect, because TCP settles window scaling in the handshake; 0 keeps the
    // system's default size.
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
  }
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Asks the server to close after the reply, which lets ReadFor end before its time is up. ASSERT
// returns from this function alone, so the caller goes on after a failed write.
void Send(int fd, const std::string& target) {
  const std::string request =
      "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
  ASSERT_EQ(write(fd, request.data(), request.size()), static_cast<ssize_t>(request.size()));
}

// Reads for `ms` at most, or until the server closes.
std::string ReadFor(int fd, int ms) {
  std::string got;
  const Clock::time_point until = Clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    // Worked out anew each round, so that a stream which keeps sending cannot stretch the read
    // past its limit.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
    pollfd p{fd, POLLIN, 0};
    if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    char buf[65536];
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  return got;
}

std::string Get(int port, const std::string& target) {
  const int fd = Connect(port);
  if (fd < 0) return "";
  Send(fd, target);
  const std::string got = ReadFor(fd, 10000);
  close(fd);
  return got;
}

// The data of each event in what a stream brought.
std::vector<json> Events(const std::string& stream) {
  std::vector<json> events;
  std::smatch m;
  // The pattern needs the line's end, so an event cut off when reading stopped is left out instead
  // of making json::parse throw.
  const std::regex data("data: (\\{[^\\n]*\\})\\n");
  for (auto it = std::sregex_iterator(stream.begin(), stream.end(), data);
       it != std::sregex_iterator(); ++it) {
    events.push_back(json::parse((*it)[1].str()));
  }
  return events;
}

// The 14 columns of the tester's values.
constexpr const char* kNames[] = {"Time", "rpm",  "cmd",  "beta", "map",     "ect",     "act",
                                  "vpwr", "fuel", "rpos", "rcom", "betacom", "betacal", "betamax"};

// A values line, each value `t`.
std::string Values(double t) {
  std::string line = R"({"class":"values","elapsed_s":)" + std::to_string(t) + R"(,"values":{)";
  for (const char* name : kNames) {
    if (line.back() != '{') line += ",";
    line += "\"" + std::string(name) + "\":" + std::to_string(t);
  }
  return line + "}}";
}

std::string Hello() {
  std::string line = R"({"class":"hello","columns":[)";
  for (const char* name : kNames) {
    if (line.back() != '[') line += ",";
    line += R"({"name":")" + std::string(name) +
            R"(","label":"Рассчит. позиция рейки","unit":"куб.мм","decimals":3})";
  }
  return line + "]}";
}

// The state is filled first so that a refusal has something to leak. One target has a token wrong
// in its last digit alone, and /nothing must get the same 403 as the rest, not a 404. The right
// token then shows that the page and the values are there.
TEST(ServerTest, WithATokenARequestWithoutItGets403AndNothingElse) {
  Running server("0123456789abcdef0123456789abcdef");
  server.state.Connected();
  server.state.Apply(Hello(), Clock::now());
  server.state.Apply(Values(12.5), Clock::now());
  for (const std::string& target :
       {std::string("/"), std::string("/?lang=en"), std::string("/events"), std::string("/state"),
        std::string("/?token=0123456789abcdef0123456789abcde0"), std::string("/nothing")}) {
    SCOPED_TRACE(target);
    const std::string reply = Get(ServedPort, target);
    EXPECT_TRUE(reply.starts_with("HTTP/1.1 403 ")) << reply;
    const size_t body = reply.find("\r\n\r\n");
    // Must stop the test here: npos + 4 would wrap round to 3 and compare the wrong text.
    ASSERT_NE(body, std::string::npos);
    EXPECT_EQ(reply.substr(body + 4), "");
    EXPECT_EQ(reply.find("12.5"), std::string::npos);
  }
  const std::string page = Get(ServedPort, "/?token=0123456789abcdef0123456789abcdef");
  EXPECT_TRUE(page.starts_with("HTTP/1.1 200 ")) << page.substr(0, 200);
  EXPECT_NE(page.find("events?token=0123456789abcdef0123456789abcdef"), std::string::npos);
  EXPECT_NE(page.find("Content-Security-Policy: default-src 'none'"), std::string::npos);
  const std::string state = Get(ServedPort, "/state?token=0123456789abcdef0123456789abcdef");
  // Values writes 12.500000, and the answer must have 12.5 followed by a comma, so passing on the
  // incoming digits would fail.
  EXPECT_NE(state.find("\"values\":[12.5,12.5,"), std::string::npos) << state;
}

TEST(ServerTest, WithoutATokenARequestForAnotherHostGets403) {
  Running server("");
  server.state.Connected();
  server.state.Apply(Hello(), Clock::now());
  server.state.Apply(Values(12.5), Clock::now());
  const int fd = Connect(ServedPort);
  ASSERT_GE(fd, 0);
  const std::string request =
      "GET /state HTTP/1.1\r\nHost: evil.example:8080\r\nConnection: close\r\n\r\n";
  ASSERT_EQ(write(fd, request.data(), request.size()), static_cast<ssize_t>(request.size()));
  const std::string reply = ReadFor(fd, 10000);
  close(fd);
  EXPECT_TRUE(reply.starts_with("HTTP/1.1 403 ")) << reply;
  EXPECT_EQ(reply.find("12.5"), std::string::npos);
  // The same server gives the value to a loopback Host, so the refusal above was not due to an
  // empty state.
  EXPECT_NE(Get(ServedPort, "/state").find("12.5"), std::string::npos);
}

// Which status refuses the request is left open; it must not be 200 or bring the page.
// Content-Length: 2 matches the body {}, so the method is what sets these requests apart.
TEST(ServerTest, NothingButGetIsServed) {
  Running server("");
  server.state.Connected();
  server.state.Apply(Hello(), Clock::now());
  for (const char* method : {"POST", "PUT", "DELETE", "PATCH"}) {
    SCOPED_TRACE(method);
    const int fd = Connect(ServedPort);
    ASSERT_GE(fd, 0);
    const std::string request = std::string(method) +
                                " / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 2\r\n"
                                "Connection: close\r\n\r\n{}";
    ASSERT_EQ(write(fd, request.data(), request.size()), static_cast<ssize_t>(request.size()));
    const std::string reply = ReadFor(fd, 10000);
    close(fd);
    EXPECT_FALSE(reply.starts_with("HTTP/1.1 200")) << reply;
    EXPECT_EQ(reply.find("<!DOCTYPE"), std::string::npos);
  }
}

TEST(ServerTest, TheEventsComeAtMostTenASecondAndOnlyWhenTheStateChanged) {
  Running server("");
  server.state.Connected();
  server.state.Apply(Hello(), Clock::now());
  std::atomic<bool> feeding{true};
  // The stream's lines at the line's rate.
  std::thread feeder([&] {
    for (int i = 0; feeding; ++i) {
      server.state.Apply(Values(i / 95.0), Clock::now());
      std::this_thread::sleep_for(std::chrono::microseconds(10500));
    }
  });
  const int fd = Connect(ServedPort);
  ASSERT_GE(fd, 0);
  Send(fd, "/events");
  const std::string stream = ReadFor(fd, 3000);
  // The feeder uses locals and the server's state by reference, so it must have ended before they
  // go out of scope.
  feeding = false;
  feeder.join();
  close(fd);
  EXPECT_NE(stream.find("Content-Type: text/event-stream"), std::string::npos) << stream;
  const std::vector<json> events = Events(stream);
  // The first with the charts' points, then the newest state each time.
  ASSERT_GE(events.size(), 10u);
  // 3 s at ten a second make 30, and a first event sent at once makes 31.
  EXPECT_LE(events.size(), 31u);
  EXPECT_TRUE(events.front().contains("history"));
  for (size_t i = 1; i < events.size(); ++i) {
    EXPECT_FALSE(events[i].contains("history"));
    // Strictly greater, so an unchanged state sent twice fails.
    EXPECT_GT(events[i]["elapsed_s"].get<double>(), events[i - 1]["elapsed_s"].get<double>());
  }
}

TEST(ServerTest, APageThatStopsReadingGetsTheNewestStateWhenItReadsAgain) {
  Running server("");
  server.state.Connected();
  server.state.Apply(Hello(), Clock::now());
  std::atomic<double> fed{0};
  std::atomic<bool> feeding{true};
  std::thread feeder([&] {
    for (int i = 0; feeding; ++i) {
      fed = i / 95.0;
      server.state.Apply(Values(fed), Clock::now());
      std::this_thread::sleep_for(std::chrono::microseconds(10500));
    }
  });
  // A browser that takes little and then nothing for 4 s.
  const int fd = Connect(ServedPort, 4096);
  ASSERT_GE(fd, 0);
  Send(fd, "/events");
  // What arrives here is dropped. It may end inside an event; Events then picks up at the next
  // data line.
  ReadFor(fd, 500);
  // At ten a second a queue would gather about 40 events in this time, well over the limit of 10
  // below.
  std::this_thread::sleep_for(std::chrono::seconds(4));
  const double at_resume = fed;
  const std::vector<json> events = Events(ReadFor(fd, 1500));
  feeding = false;
  feeder.join();
  close(fd);
  // What was kept for it is a few events at most; then it is up to date.
  ASSERT_FALSE(events.empty());
  size_t stale = 0;
  // Counts the leading events more than half a second behind: with at_resume 4.5, one at 3.9 is
  // stale and one at 4.0 ends the count.
  while (stale < events.size() && events[stale]["elapsed_s"].get<double>() < at_resume - 0.5) {
    ++stale;
  }
  EXPECT_LT(stale, 10u) << "a backlog of " << stale << " old events";
  ASSERT_LT(stale, events.size()) << "never up to date";
}

}  // namespace
