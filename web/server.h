// tolv-web's HTTP side, on cpp-httplib: the page (/, ?lang=en for
// English), its events (/events, Server-Sent Events: the state as one JSON
// object, at most 10 a second and only the newest, so a slow browser gets
// fresher values, never a backlog) and the state once (/state). Only GET is
// served: nothing reaches the tester or the ECU from here. Where a token is
// set, a request without it gets 403 and nothing else.
#pragma once

#include <string>
#include <string_view>

#include "web/live_state.h"

namespace web {

// Event streams served at once, at most; one more gets 503.
inline constexpr int kMaxStreams = 32;
// The fewest milliseconds between two events to one page.
inline constexpr int kEventIntervalMs = 100;

// A random token of 32 hex digits from the kernel's generator; empty with
// why when it cannot give one.
std::string NewToken(std::string* why);
// Whether `given` is the token, in time that does not depend on where they
// differ.
bool SameToken(std::string_view given, std::string_view token);
// Whether a request's Host header names this machine's loopback (127.0.0.1,
// localhost or [::1], with or without a port). Without a token the page is
// served only to such requests: a page of another site that a browser here
// has opened, and whose name it has made point to 127.0.0.1, sends its own
// name and gets nothing.
bool LoopbackHost(std::string_view host);

// What the server is told.
struct ServeOptions {
  std::string host = "127.0.0.1";
  int port = 8080;    // 0: any free port
  std::string token;  // empty: none asked for
};

// Listens, then calls `ready` with the port listened on and serves until
// StopServing (from another thread). False with why when it cannot listen.
bool Serve(LiveState& state, const ServeOptions& options, void (*ready)(int port),
           std::string* why);
void StopServing();

}  // namespace web
