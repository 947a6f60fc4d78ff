/*
 * Runs a command in a forked child and collects its status and both output streams through two
 * pipes. The argument and environment arrays are made before the fork, so the child only wires up
 * its descriptors and executes. The parent reads the pipes while it waits for the end, then reads
 * on until both are closed or five seconds have passed.
 */
#include "tests/install/command.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include <gtest/gtest.h>

extern char** environ;

namespace install {
namespace {

std::vector<std::string> Environment(const std::vector<std::string>& changes) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
  for (const std::string& change : changes) {
    // Names are compared whole, so PATH=/x replaces PATH but leaves PATH_INFO alone. In a bare
    // name find gives npos, and substr then takes all of it.
    const std::string name = change.substr(0, change.find('='));
    std::erase_if(env, [&](const std::string& e) { return e.substr(0, e.find('=')) == name; });
    if (change.find('=') != std::string::npos) env.push_back(change);
  }
  return env;
}

// Reads what is there on fd into *to; false at its end.
bool Drain(int fd, std::string* to) {
  char buf[4096];
  const ssize_t n = read(fd, buf, sizeof buf);
  if (n > 0) to->append(buf, static_cast<size_t>(n));
  // An interrupted or not yet ready read is not the end; end of file or another error is.
  return n > 0 || (n < 0 && (errno == EINTR || errno == EAGAIN));
}

}  // namespace

CommandResult RunCommand(std::vector<std::string> argv, const std::vector<std::string>& env,
                         e2e::Millis timeout) {
  CommandResult r;
  std::vector<std::string> vars = Environment(env);
  const std::vector<char*> c_argv = e2e::CStrings(argv);
  const std::vector<char*> c_env = e2e::CStrings(vars);
  int out[2];
  int err[2];
  // Close-on-exec keeps these descriptors out of the command; the dup2 copies below lack the flag
  // and stay open.
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
    ADD_FAILURE() << e2e::Errno("pipe2");
    return r;
  }
  const pid_t pid = fork();
  if (pid == 0) {
    e2e::ResetSignals();
    const int null_fd = open("/dev/null", O_RDONLY);
    if (null_fd < 0 || dup2(null_fd, STDIN_FILENO) < 0 || dup2(out[1], STDOUT_FILENO) < 0 ||
        dup2(err[1], STDERR_FILENO) < 0) {
      _exit(127);
    }
    execvpe(c_argv[0], c_argv.data(), c_env.data());
    // Standard error is the pipe by now, so this text reaches the caller in r.err.
    std::fprintf(stderr, "cannot run %s: %s\n", c_argv[0], std::strerror(errno));
    _exit(127);
  }
  // While the parent held a write end, its reads would never meet end of file.
  close(out[1]);
  close(err[1]);
  if (pid < 0) {
    ADD_FAILURE() << e2e::Errno("fork");
    close(out[0]);
    close(err[0]);
    return r;
  }
  e2e::Child child;
  child.Adopt(pid);
  int fds[2] = {out[0], err[0]};
  std::string* texts[2] = {&r.out, &r.err};
  // Reads both pipes while it waits, so that a command with much to say
  // never blocks on a full pipe.
  const auto pump = [&](int ms) {
    pollfd p[3];
    nfds_t n = 0;
    int which[2];
    for (int i = 0; i < 2; ++i) {
      if (fds[i] < 0) continue;
      which[n] = i;
      p[n++] = {fds[i], POLLIN, 0};
    }
    // The pidfd only wakes the poll when the child ends. It goes last, so that the pipes' places
    // in p match those in which.
    if (child.Pidfd() >= 0) p[n++] = {child.Pidfd(), POLLIN, 0};
    if (poll(p, n, ms) <= 0) return;
    for (nfds_t k = 0; k < n; ++k) {
      if (p[k].fd == child.Pidfd() || p[k].revents == 0) continue;
      const int i = which[k];
      if (!Drain(fds[i], texts[i])) e2e::CloseFd(&fds[i]);
    }
  };
  r.status = child.WaitExit(timeout, pid, pump, [&] { return Describe(argv, r); });
  // The rest of the output, once the command has ended; a pipe that a child
  // of the command still holds open is read until the same deadline.
  const e2e::Clock::time_point deadline = e2e::Clock::now() + e2e::Millis(5000);
  while ((fds[0] >= 0 || fds[1] >= 0) && e2e::MillisLeft(deadline) > 0) {
    pump(e2e::MillisLeft(deadline));
  }
  e2e::CloseFd(&fds[0]);
  e2e::CloseFd(&fds[1]);
  return r;
}

std::string Describe(const std::vector<std::string>& argv, const CommandResult& r) {
  std::string line;
  for (const std::string& a : argv) line += (line.empty() ? "" : " ") + a;
  return line + "\n  status " + std::to_string(r.status) + "\n  stdout:\n" + r.out +
         "\n  stderr:\n" + r.err;
}

void WriteScript(const std::string& path, const std::string& body) {
  // The temporary stream closes at the end of this statement, so the text is written out before
  // the script can be run.
  std::ofstream(path) << "#!/bin/sh\n" << body;
  if (chmod(path.c_str(), 0755) != 0) ADD_FAILURE() << e2e::Errno("chmod " + path);
}

}  // namespace install
