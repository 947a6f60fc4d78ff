// The simulated ECU's end of the single-wire line: a pseudo-terminal whose
// slave the tester opens. Every byte the tester sends comes back as its echo
// first, as on the real wire; the answer follows after the turnaround, and
// with pacing every byte takes 10 bit times at the tester's baud. Between the
// wire and the tester there may be a USB converter with a latency timer,
// which hands the bytes over in bursts.
#pragma once

#include <string>

struct termios;

namespace sim {

struct LineSettings {
  bool pacing = true;
  double turnaround_seconds = 0.001;
  bool silent = false;  // echo, but never answer
  // The converter's latency timer: what has come off the wire is handed to
  // the tester when the timer runs out, at most this often, or at once when
  // a packet's worth is waiting. 0 for none: every byte as it comes.
  double adapter_latency_seconds = 0.0;
};

// Bytes of a USB packet from an FTDI converter that carry data: 64 less its
// two status bytes.
constexpr size_t kConverterPacketBytes = 62;

// Opens a pseudo-terminal and holds its slave open as well, so that the master
// never reports a hang-up while no tester is connected. False with the reason
// in *why; nothing stays open then.
bool OpenLine(const LineSettings& settings, std::string* why);
// Closes both ends: a tester holding the slave sees a hang-up.
void CloseLine();
bool LineIsOpen();
// The slave's path, for the tester; empty while closed.
const std::string& LinePath();
// The master, to wait on for input; -1 while closed.
int LineFd();

// True when the settings are those of a tester ready for the ECU: raw (no
// canonical input, echo, signals or output processing, no translation of
// received bytes, no flow control) at 38400 baud, 8 data bits, no parity,
// one stop bit. A fresh pseudo-terminal echoes and translates by itself, so
// the ECU says nothing until the tester has set the line up.
bool TesterLineReady(const termios& slave_settings);

// Takes what the tester sent. On a ready line each byte is echoed, fed to the
// protocol, and the answers queued; otherwise the bytes are thrown away and
// nothing queued is sent.
void ServiceInput(double now);
// Sends the queued bytes that are due at `now`, through the converter when
// there is one. Call when NextOutputDue says.
void ServiceOutput(double now);
// When the next queued byte is due (off the wire, or out of the converter);
// negative when nothing is queued.
double NextOutputDue();
// True when the tester's side is full and the line waits to write again.
bool OutputBlocked();

// A line that misbehaves from now on. Stalled, it takes none of the tester's
// bytes: their way out of the tester's side is stopped, as a device whose
// output queue is full stops them. Flooding, it sends bytes as fast as the
// tester's side takes them, besides its echoes and answers.
void StallLine();
void FloodLine();
// False once the line is stalled: nothing is to be read from it.
bool LineTakesInput();

}  // namespace sim
