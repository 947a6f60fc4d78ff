// tolv-web as the customer's screen shows it: headless Chromium on its page
// while the tester runs against the simulated ECU. The page shows what the
// stream said within the last second, several times a second, the fault list
// the screen shows, every value on a phone and on a laptop without a
// sideways scroll, and says when there is no tester. Shared on another
// address, it serves nothing without its token.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <thread>

#include "tests/e2e/browser.h"
#include "tests/e2e/recordings.h"
#include "tests/e2e/stream.h"
#include "tests/e2e/tester.h"

namespace e2e {
namespace {

using nlohmann::json;

constexpr const char* kArtifacts = TOLV_ARTIFACTS;
constexpr const char* kFaultCommandLine = " ENTER, ESC=Выход, F8=Все стереть";
const std::vector<std::string> kSimOptions = {"--faults", "0,19,33", "--sticky", "114"};
// What the page says with no tester, and once it has ended.
constexpr const char* kGone = "Поток тестера недоступен";
constexpr const char* kEnded = "Тестер завершил работу, код 0";

// tolv-web under a terminal of its own; the page's address once it serves.
std::string StartWeb(Terminal& web, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {kWebBin};
  argv.insert(argv.end(), args.begin(), args.end());
  // Wide enough for the address with its token on one row.
  if (!web.Start(argv, {}, Size{200, 25})) return "";
  const std::regex address(R"(the page is at (http://\S+))");
  std::string url;
  EXPECT_TRUE(web.WaitUntil(
      [&] {
        std::smatch m;
        const std::string screen = web.ScreenText();
        if (!std::regex_search(screen, m, address)) return false;
        url = m[1].str();
        return true;
      },
      "the page's address"));
  return url;
}

// Looks at the page every 50 ms, the tester's screen pumped meanwhile, until
// `script` gives `wanted`.
::testing::AssertionResult WaitForPage(Terminal& t, Browser& browser, const std::string& script,
                                       const std::function<bool(const json&)>& wanted,
                                       const std::string& what) {
  json last;
  const bool seen = PumpUntil(
      t, [] {},
      [&] {
        // The page builds its rows from the tester's hello: until it has
        // come (late on a loaded machine), a row's element is not there yet.
        last = browser.Evaluate("(() => { try { return " + script +
                                "; } catch (e) { return null; } })()");
        return wanted(last);
      },
      Millis(30000));
  if (seen) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << what << "; the page gave " << last.dump();
}

// The screen's fault list: each entry's code and name, by rows.
std::vector<std::pair<std::string, std::string>> ScreenFaults(const Terminal& t) {
  std::vector<std::pair<std::string, std::string>> faults;
  const std::regex entry(R"((\d{1,3}) [ *] ([A-Za-z0-9_]+))");
  for (int row = 6; row <= 20; ++row) {
    const std::string text = t.Row(row);
    for (auto it = std::sregex_iterator(text.begin(), text.end(), entry);
         it != std::sregex_iterator(); ++it) {
      faults.emplace_back((*it)[1].str(), (*it)[2].str());
    }
  }
  return faults;
}

constexpr const char* kLayout = R"(JSON.stringify({
  width: innerWidth,
  scroll: document.documentElement.scrollWidth,
  values: Array.from(document.querySelectorAll(".value")).map(v => {
    const r = v.getBoundingClientRect(), card = v.closest(".card").getBoundingClientRect();
    return {id: v.id, text: v.textContent, left: r.left, right: r.right, width: r.width,
            height: r.height, card_right: card.right,
            shown: getComputedStyle(v).visibility === "visible"};
  })
}))";

TEST(WebTest, ThePageShowsTheStreamAsItIsOnAPhoneAndALaptop) {
  TempDir dir;
  const std::string socket = dir.File("s");
  // The page before the tester: it says there is none, and waits.
  Terminal web;
  const std::string url = StartWeb(web, {"--socket", socket, "--port", "0"});
  ASSERT_TRUE(url.starts_with("http://127.0.0.1:")) << url;
  Browser browser;
  ASSERT_TRUE(browser.Start(dir.File("profile")));
  ASSERT_TRUE(browser.Open(url));
  const std::string status = "document.getElementById('status').textContent";
  ASSERT_TRUE(WaitForPage(
      web, browser, status,
      [](const json& s) { return s.is_string() && s.get<std::string>().starts_with(kGone); },
      "no tester yet"));

  Terminal t;
  ASSERT_TRUE(StartWithSim(t, dir, kSimOptions, {}, {"TOLV_SHARE=" + socket}));
  StreamWatcher stream;
  ASSERT_TRUE(stream.Start(socket, kTimeout));
  ASSERT_TRUE(WaitForLivePage(t));
  const std::string rpm = "document.getElementById('v-rpm').textContent";
  ASSERT_TRUE(WaitForPage(
      t, browser, rpm, [](const json& v) { return v.is_string() && v != "—"; }, "an rpm"));

  // The rpm shown is one the stream said within the last second.
  for (int look = 0; look < 5; ++look) {
    const Clock::time_point at = Clock::now();
    const std::string shown = browser.Evaluate(rpm).get<std::string>();
    bool said = false;
    for (const StreamLine& l : OfClass(stream.Lines(), "values")) {
      if (l.at >= at - Millis(1000) && l.at <= at && RawMember(l.text, "rpm") == shown) said = true;
    }
    EXPECT_TRUE(said) << "rpm " << shown << " is no value of the last second";
    PumpUntil(
        t, [] {}, [] { return false; }, Millis(300));
  }
  // Several updates a second: the time counter's field changes with each.
  const json updates = browser.Evaluate(R"(new Promise(done => {
    let n = 0;
    const o = new MutationObserver(() => ++n);
    o.observe(document.getElementById("v-Time"), {childList: true, characterData: true, subtree: true});
    setTimeout(() => { o.disconnect(); done(n); }, 3000);
  }))");
  ASSERT_TRUE(updates.is_number());
  EXPECT_GE(updates.get<int>(), 15) << "updates in 3 s";

  // Every value on a phone and on a laptop, without a sideways scroll.
  std::filesystem::create_directories(kArtifacts);
  for (const auto& [width, height] : {std::pair{390, 844}, std::pair{1280, 800}}) {
    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
    browser.SetViewport(width, height, width < 600);
    browser.Evaluate("new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)))");
    const json layout = json::parse(browser.Evaluate(kLayout).get<std::string>());
    EXPECT_EQ(layout["width"], width);
    EXPECT_LE(layout["scroll"].get<int>(), width) << layout.dump();
    ASSERT_EQ(layout["values"].size(), 14u);
    for (const json& v : layout["values"]) {
      EXPECT_TRUE(v["shown"]) << v.dump();
      EXPECT_GT(v["width"].get<double>(), 0) << v.dump();
      EXPECT_GT(v["height"].get<double>(), 0) << v.dump();
      EXPECT_GE(v["left"].get<double>(), 0) << v.dump();
      EXPECT_LE(v["right"].get<double>(), v["card_right"].get<double>()) << v.dump();
      EXPECT_LE(v["right"].get<double>(), width) << v.dump();
      EXPECT_NE(v["text"], "—") << v.dump();
    }
    browser.Screenshot(std::string(kArtifacts) + "/web-" + std::to_string(width) + "x" +
                       std::to_string(height) + ".png");
  }

  // After F the page lists what the screen lists.
  t.Type("F");
  ASSERT_TRUE(t.WaitForTextAt(1, 24, kFaultCommandLine));
  ASSERT_TRUE(t.WaitForText("MR_o"));
  const auto screen = ScreenFaults(t);
  ASSERT_EQ(screen.size(), 4u) << t.Dump();
  json listed;
  ASSERT_TRUE(WaitForPage(
      t, browser,
      "Array.from(document.querySelectorAll('#faults tr')).map(r => [r.cells[0].textContent, "
      "r.cells[2].textContent])",
      [&](const json& rows) {
        listed = rows;
        return rows.is_array() && rows.size() == screen.size();
      },
      "the fault list"));
  std::vector<std::pair<std::string, std::string>> on_page;
  for (const json& row : listed) on_page.emplace_back(row[0], row[1]);
  auto on_screen = screen;
  std::sort(on_page.begin(), on_page.end());
  std::sort(on_screen.begin(), on_screen.end());
  EXPECT_EQ(on_page, on_screen);
  EXPECT_EQ(browser.Evaluate("document.getElementById('page').textContent"), "тест ошибок");
  // Values the ECU no longer sends stand nowhere.
  EXPECT_TRUE(WaitForPage(
      t, browser, rpm, [](const json& v) { return v == "—"; }, "the values blank"));

  // The tester ends: the page says so.
  t.Press(Key::kEsc);
  ASSERT_TRUE(t.WaitForTextAt(1, 24, kLiveCommandLine));
  EXPECT_EQ(EndWithEsc(t), 0);
  EXPECT_TRUE(WaitForPage(
      web, browser, status,
      [](const json& s) { return s.is_string() && s.get<std::string>() == kEnded; },
      "the end said"));
  // And in English.
  ASSERT_TRUE(browser.Open(url + "?lang=en"));
  EXPECT_TRUE(WaitForPage(
      web, browser, "document.getElementById('faults-label').textContent",
      [](const json& s) { return s == "Faults (last reading)"; }, "the English page"));
  web.Signal(SIGTERM);
  EXPECT_EQ(web.WaitExit(), 0);
}

// One GET on a new connection to addr:port; the whole reply.
std::string Get(const std::string& addr, int port, const std::string& target) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, addr.c_str(), &a.sin_addr);
  std::string reply;
  if (connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0) {
    const std::string request =
        "GET " + target + " HTTP/1.1\r\nHost: " + addr + "\r\nConnection: close\r\n\r\n";
    if (write(fd, request.data(), request.size()) == static_cast<ssize_t>(request.size())) {
      char buf[65536];
      for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 10000) <= 0) break;
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) break;
        reply.append(buf, static_cast<size_t>(n));
      }
    }
  }
  close(fd);
  return reply;
}

// A port free on addr, as the system gives one.
int FreePort(const std::string& addr) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  inet_pton(AF_INET, addr.c_str(), &a.sin_addr);
  socklen_t size = sizeof a;
  const bool bound = bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0 &&
                     getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size) == 0;
  close(fd);
  return bound ? ntohs(a.sin_port) : 0;
}

TEST(WebTest, SharedOnAnotherAddressItServesNothingWithoutItsToken) {
  TempDir dir;
  const std::string socket = dir.File("s");
  Terminal t;
  ASSERT_TRUE(StartWithSim(t, dir, {}, {}, {"TOLV_SHARE=" + socket}));
  ASSERT_TRUE(WaitForLivePage(t));
  const int port = FreePort("127.0.0.2");
  ASSERT_NE(port, 0);
  Terminal web;
  const std::string url =
      StartWeb(web, {"--socket", socket, "--listen", "127.0.0.2:" + std::to_string(port)});
  std::smatch m;
  ASSERT_TRUE(
      std::regex_match(url, m, std::regex(R"(http://127\.0\.0\.2:(\d+)/\?token=([0-9a-f]{32}))")))
      << url;
  EXPECT_EQ(std::stoi(m[1].str()), port);
  const std::string token = m[2].str();
  // The state holds values by now.
  ASSERT_TRUE(PumpUntil(
      t, [] {},
      [&] {
        return Get("127.0.0.2", port, "/state?token=" + token).find("\"fresh\":true") !=
               std::string::npos;
      },
      Millis(20000)));
  for (const std::string& target : {std::string("/"), std::string("/events"), std::string("/state"),
                                    std::string("/?token=") + std::string(32, '0'),
                                    std::string("/state?token=") + token.substr(1)}) {
    SCOPED_TRACE(target);
    const std::string reply = Get("127.0.0.2", port, target);
    EXPECT_TRUE(reply.starts_with("HTTP/1.1 403 ")) << reply;
    ASSERT_NE(reply.find("\r\n\r\n"), std::string::npos);
    EXPECT_EQ(reply.substr(reply.find("\r\n\r\n") + 4), "");
    EXPECT_EQ(reply.find("rpm"), std::string::npos);
  }
  const std::string page = Get("127.0.0.2", port, "/?token=" + token);
  EXPECT_TRUE(page.starts_with("HTTP/1.1 200 ")) << page.substr(0, 300);
  EXPECT_NE(page.find("<!DOCTYPE html>"), std::string::npos);
  EXPECT_NE(page.find("events?token=" + token), std::string::npos);
  EXPECT_EQ(EndWithEsc(t), 0);
  web.Signal(SIGTERM);
  EXPECT_EQ(web.WaitExit(), 0);
}

}  // namespace
}  // namespace e2e
