// tolv-web: the tester's live values on a second screen. Reads the stream a
// running tolv shares (TOLV_SHARE) and serves one page of it.
#include <getopt.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <thread>

#include "web/live_state.h"
#include "web/server.h"
#include "web/stream_reader.h"

namespace {

// Both numbers are also promised in the text of Usage and have to change together with it. Status
// 1 is returned directly by Run.
constexpr int kUsageStatus = 2;
constexpr int kInternalStatus = 3;

struct Options {
  std::string socket;  // --socket, else $TOLV_SHARE
  web::ServeOptions serve;
  bool shared = false;  // --listen: the token is asked for
};

void Usage(std::FILE* to) {
  std::fputs(
      "Usage: tolv-web [--socket PATH] [--port PORT | --listen ADDR:PORT]\n"
      "Serves the live values of a running tolv, read from the stream it shares\n"
      "(TOLV_SHARE), as one page for a second screen: a phone, a tablet, the\n"
      "customer's screen. The page only shows: nothing reaches the tester or the ECU.\n"
      "\n"
      "  -s, --socket PATH       the tester's stream (default: $TOLV_SHARE)\n"
      "  -p, --port PORT         serve on 127.0.0.1:PORT, this computer alone\n"
      "                          (default 8080; 0: any free port)\n"
      "  -l, --listen ADDR:PORT  serve on ADDR:PORT for the workshop's network; every\n"
      "                          request must then carry the token printed with the address\n"
      "  -h, --help     print this text and end\n"
      "      --version  print the version and end\n"
      "\n"
      "The page's address is printed once it is served (?lang=en for English).\n"
      "Exit status: 0 ended by a signal, 1 the address cannot be served, 2 a\n"
      "command-line error, 3 an internal error.\n",
      to);
}

// Callers count on this not returning: PortOf and ListenOn go on as if their checks had passed,
// and the last cases of the option switch have no break.
[[noreturn]] void UsageError(const std::string& why) {
  std::fprintf(stderr, "tolv-web: %s\nTry 'tolv-web --help' for more information.\n", why.c_str());
  std::exit(kUsageStatus);
}

// A port of 0 to 65535, or a usage error naming the option.
int PortOf(const std::string& option, const std::string& text) {
  char* end = nullptr;
  const long port = std::strtol(text.c_str(), &end, 10);
  // Empty text needs its own test, since strtol gives 0 for it and leaves end on the terminator,
  // like a valid port 0. A number too big for a long comes back as the largest long and fails the
  // upper limit.
  if (text.empty() || *end != '\0' || port < 0 || port > 65535) {
    UsageError(option + ": " + text + " is not a port (0..65535)");
  }
  return static_cast<int>(port);
}

// ADDR:PORT, the address in brackets where it is IPv6.
void ListenOn(const std::string& text, web::ServeOptions* serve) {
  // The last colon splits the text, because an IPv6 address has colons of its own: [::1]:8080
  // gives [::1] and 8080, and the brackets are then taken off.
  const size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0) {
    UsageError("--listen: " + text + " is not ADDR:PORT");
  }
  std::string host = text.substr(0, colon);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  serve->host = host;
  serve->port = PortOf("--listen", text.substr(colon + 1));
}

Options ReadOptions(int argc, char** argv) {
  // Lies above every character code, so the long-only option cannot be mistaken for a short one.
  enum { kVersion = 1000 };
  const option kLong[] = {
      {"socket", required_argument, nullptr, 's'}, {"port", required_argument, nullptr, 'p'},
      {"listen", required_argument, nullptr, 'l'}, {"help", no_argument, nullptr, 'h'},
      {"version", no_argument, nullptr, kVersion}, {nullptr, 0, nullptr, 0}};
  Options o;
  bool port_given = false;
  // Silences getopt's own messages; UsageError words them instead. The colon that opens the short
  // option string makes a missing value come back as ':' rather than '?'.
  opterr = 0;
  for (;;) {
    const int previous = optind;
    const int c = getopt_long(argc, argv, ":s:p:l:h", kLong, nullptr);
    if (c == -1) break;
    const std::string given = previous < argc ? argv[previous] : "";
    switch (c) {
      case 's':
        o.socket = optarg;
        break;
      case 'p':
        o.serve.port = PortOf("--port", optarg);
        port_given = true;
        break;
      case 'l':
        ListenOn(optarg, &o.serve);
        o.shared = true;
        break;
      case 'h':
        Usage(stdout);
        std::exit(0);
      case kVersion:
        std::printf("tolv-web (TOLV) %s\n", TOLV_VERSION);
        std::exit(0);
      case ':':
        UsageError(given + ": needs a value");
      default:
        UsageError("unknown option " + given);
    }
  }
  if (optind < argc) UsageError(std::string("unexpected argument \"") + argv[optind] + "\"");
  // Both options write serve.port, so after the loop the port alone cannot tell which was given;
  // hence the two flags.
  if (port_given && o.shared) UsageError("--port and --listen exclude each other");
  // The environment is asked only when the command line named no socket, and an empty variable
  // counts as unset.
  if (o.socket.empty()) {
    const char* share = std::getenv("TOLV_SHARE");
    if (share == nullptr || *share == '\0') {
      UsageError("no stream to read: give --socket PATH, or set TOLV_SHARE");
    }
    o.socket = share;
  }
  return o;
}

// Written once, by main from the command line, before any thread starts;
// read by the stream's reader and by PrintAddress, which the server calls
// with the port alone.
Options Given;

void PrintAddress(int port) {
  const std::string& host = Given.serve.host;
  // A colon in the host means IPv6, which a URL needs in brackets to keep the port apart.
  const std::string shown = host.find(':') != std::string::npos ? "[" + host + "]" : host;
  std::printf("tolv-web: the page is at http://%s:%d/%s\n", shown.c_str(), port,
              Given.serve.token.empty() ? "" : ("?token=" + Given.serve.token).c_str());
  // Output to a pipe or a file is buffered in blocks, so without the flush the address could stay
  // unseen while the server runs.
  std::fflush(stdout);
}

int Run(int argc, char** argv) {
  // Help, version and usage errors leave the process from in here, before any thread exists.
  Given = ReadOptions(argc, argv);
  if (Given.shared) {
    std::string why;
    Given.serve.token = web::NewToken(&why);
    if (Given.serve.token.empty()) {
      std::fprintf(stderr, "tolv-web: %s\n", why.c_str());
      return 1;
    }
  }
  // The signals that end the program are taken by one thread of its own;
  // every other thread is started with them blocked.
  sigset_t ending;
  sigemptyset(&ending);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&ending, sig);
  // Threads inherit the mask, so this has to precede the first std::thread. A thread with the
  // signals unblocked could receive one, and the default action would end the process without an
  // orderly stop.
  pthread_sigmask(SIG_BLOCK, &ending, nullptr);
  // Writing to a connection the other side has closed then fails with an error instead of killing
  // the process.
  signal(SIGPIPE, SIG_IGN);
  web::LiveState state;
  std::thread reader([&state] { web::ReadStream(Given.socket, state); });
  std::thread ender([&state, ending] {
    int sig = 0;
    sigwait(&ending, &sig);
    state.Stop();
    web::StopServing();
  });
  std::string why;
  const bool served = web::Serve(state, Given.serve, PrintAddress, &why);
  if (!served) {
    std::fprintf(stderr, "tolv-web: %s\n", why.c_str());
    // The reader is given only the socket path and the state, so Stop is its cue to end and has to
    // come before the join.
    state.Stop();
    reader.join();
    // This thread may still be waiting for a signal, so a join could block for good, and
    // destroying a std::thread that is still joinable calls std::terminate.
    ender.detach();
    return 1;
  }
  // Stop is not called on this path; the joins rely on the signal thread having done so.
  reader.join();
  ender.join();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tolv-web: internal error: %s\n", e.what());
    return kInternalStatus;
  }
}
