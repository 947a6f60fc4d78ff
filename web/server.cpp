#include "web/server.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/random.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <thread>

#include <httplib.h>

#include "web/page.h"

namespace web {

namespace {

// Threads for the requests: every event stream keeps one, and the page's
// own requests need some beside them.
constexpr size_t kThreads = kMaxStreams + 8;
// An event stream with nothing new says so this often, so that a browser
// that went away is found.
constexpr auto kKeepAlive = std::chrono::seconds(15);
// What the kernel keeps of a page's events that the browser has not taken:
// a few events at most, so that a browser on a slow link waits for the
// newest state, not for a queue of old ones.
constexpr int kSendBuffer = 8192;
constexpr char kPolicy[] =
    "default-src 'none'; style-src 'unsafe-inline'; script-src 'unsafe-inline'; "
    "connect-src 'self'; img-src 'self' data:; base-uri 'none'; form-action 'none'";

// Shared by the server's threads, hence atomics: `running` is written by
// Serve around its listening and read by StopServing (on the thread that
// waits for the ending signals); `streams` is counted by each event stream's
// StreamSlot, on the thread that serves it, and read by ServeEvents.
struct ServerState {
  std::atomic<httplib::Server*> running{nullptr};
  std::atomic<int> streams{0};
};
constinit ServerState Serving;

// One event stream's place, given back when its last copy goes.
struct StreamSlot {
  StreamSlot() { ++Serving.streams; }
  ~StreamSlot() { --Serving.streams; }
  StreamSlot(const StreamSlot&) = delete;
  StreamSlot& operator=(const StreamSlot&) = delete;
};

// The next event for a page that has seen `seen`: the state once it has
// changed, a tenth of a second after the last at the soonest, or a comment
// when nothing changed for a while. Empty once the server stops.
std::string NextEvent(LiveState& state, Seen* seen, bool* first, Clock::time_point* last) {
  if (!*first && !state.WaitForChange(*seen, Clock::now() + kKeepAlive)) return "";
  const Clock::time_point due = *last + std::chrono::milliseconds(kEventIntervalMs);
  if (Clock::now() < due && !state.Pause(due - Clock::now())) return "";
  Seen now;
  const std::string data = state.Snapshot(Clock::now(), *first, &now);
  const bool changed = *first || now.version != seen->version || now.fresh != seen->fresh;
  std::string event = *first ? "retry: 1000\n" : "";
  event += changed ? "data: " + data + "\n\n" : ": nothing new\n\n";
  *first = false;
  *seen = now;
  *last = Clock::now();
  return event;
}

void ServeEvents(LiveState& state, httplib::Response& res) {
  if (Serving.streams.load() >= kMaxStreams) {
    res.status = 503;
    return;
  }
  auto slot = std::make_shared<StreamSlot>();
  res.set_header("Cache-Control", "no-store");
  res.set_chunked_content_provider(
      "text/event-stream", [&state, slot, seen = Seen{}, first = true, last = Clock::time_point{}](
                               size_t, httplib::DataSink& sink) mutable {
        const std::string event = NextEvent(state, &seen, &first, &last);
        return !event.empty() && sink.write(event.data(), event.size());
      });
}

}  // namespace

std::string NewToken(std::string* why) {
  unsigned char bytes[16];
  size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      *why = std::string("no random token: ") + std::strerror(errno);
      return "";
    }
    got += static_cast<size_t>(n);
  }
  static const char kHex[] = "0123456789abcdef";
  std::string token;
  for (unsigned char b : bytes) {
    token.push_back(kHex[b >> 4]);
    token.push_back(kHex[b & 15]);
  }
  return token;
}

bool SameToken(std::string_view given, std::string_view token) {
  unsigned diff = given.size() == token.size() ? 0 : 1;
  for (size_t i = 0; i < token.size(); ++i) {
    const auto g = static_cast<unsigned char>(i < given.size() ? given[i] : '\0');
    diff |= g ^ static_cast<unsigned char>(token[i]);
  }
  return diff == 0;
}

bool LoopbackHost(std::string_view host) {
  const size_t colon = host.rfind(':');
  if (colon != std::string_view::npos && host.find(']', colon) == std::string_view::npos) {
    const std::string_view port = host.substr(colon + 1);
    if (port.empty() || port.find_first_not_of("0123456789") != std::string_view::npos) {
      return false;
    }
    host = host.substr(0, colon);
  }
  return host == "127.0.0.1" || host == "localhost" || host == "[::1]";
}

bool Serve(LiveState& state, const ServeOptions& options, void (*ready)(int port),
           std::string* why) {
  httplib::Server server;
  server.new_task_queue = [] { return new httplib::ThreadPool(kThreads); };
  server.set_payload_max_length(4096);
  // A second server on the same address is refused, not let in beside this
  // one; the connections taken inherit the small send buffer.
  server.set_socket_options([](int fd) {
    const int yes = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &kSendBuffer, sizeof kSendBuffer);
    setsockopt(fd, IPPROTO_TCP, TCP_NOTSENT_LOWAT, &kSendBuffer, sizeof kSendBuffer);
  });
  server.set_keep_alive_timeout(2);
  server.set_default_headers(
      {{"X-Content-Type-Options", "nosniff"}, {"Referrer-Policy", "no-referrer"}});
  const std::string token = options.token;
  server.set_pre_routing_handler([token](const httplib::Request& req, httplib::Response& res) {
    const bool allowed = token.empty() ? LoopbackHost(req.get_header_value("Host"))
                                       : SameToken(req.get_param_value("token"), token);
    if (allowed) {
      return httplib::Server::HandlerResponse::Unhandled;
    }
    res.status = 403;
    return httplib::Server::HandlerResponse::Handled;
  });
  const std::string events = token.empty() ? "events" : "events?token=" + token;
  const std::string pages[] = {PageHtml(Language::kRussian, events),
                               PageHtml(Language::kEnglish, events)};
  server.Get("/", [&pages](const httplib::Request& req, httplib::Response& res) {
    const bool english = req.get_param_value("lang") == "en";
    res.set_header("Cache-Control", "no-store");
    res.set_header("Content-Security-Policy", kPolicy);
    res.set_content(pages[english ? 1 : 0], "text/html; charset=utf-8");
  });
  server.Get("/events", [&state](const httplib::Request&, httplib::Response& res) {
    ServeEvents(state, res);
  });
  server.Get("/state", [&state](const httplib::Request&, httplib::Response& res) {
    Seen seen;
    res.set_header("Cache-Control", "no-store");
    res.set_content(state.Snapshot(Clock::now(), false, &seen), "application/json");
  });
  errno = 0;
  const int port = options.port == 0
                       ? server.bind_to_any_port(options.host)
                       : (server.bind_to_port(options.host, options.port) ? options.port : -1);
  if (port < 0) {
    *why = "cannot listen on " + options.host + ":" + std::to_string(options.port) +
           (errno != 0 ? std::string(": ") + std::strerror(errno) : "");
    return false;
  }
  Serving.running.store(&server);
  ready(port);
  server.listen_after_bind();
  Serving.running.store(nullptr);
  return true;
}

void StopServing() {
  if (httplib::Server* server = Serving.running.load()) server->stop();
}

}  // namespace web
