// The console's key reader on the BIOS-style key buffer.
#include "term/keyboard.h"

#include "runtime/exit.h"
#include "runtime/wait.h"
#include "runtime/wake.h"
#include "term/console.h"
#include "term/terminal.h"

namespace tolv::term {
namespace {

// The scan code a page asked for as its next key. Written by ScanCodeNext,
// ReadKey as it gives it, and ResetKeyboard.
struct HeldScan {
  bool holding = false;
  uint8_t held_scan = 0;
};

HeldScan& Held() {
  static HeldScan held;
  return held;
}

// Whatever signal waits. The terminal's keys need no look here: every wait
// of the program has put them into the buffer as they came.
void Gather() {
  runtime::ActOnSignals(CheckBreak());
}

// A key poll is where a page stops to look at the user: the screen shows
// what the page wrote before it.
void GatherAndPresent() {
  Gather();
  Present();
}

bool KeyWaits() {
  return Held().holding || KeysWaiting() > 0;
}

bool BufferedKeyWaits() {
  return KeysWaiting() > 0;
}

// Blocks until `waits` says a key waits, or the end is asked for. Pending
// wakes are cleared before each look, so a wake that was for someone else
// ends one round of waiting and no more.
void BlockUntil(bool (*waits)()) {
  for (;;) {
    runtime::DrainWake();
    Gather();
    if (waits() || runtime::EndRequested()) return;
    Present();
    runtime::WaitOn(-1, 0, -1, waits);
  }
}

}  // namespace

bool PeekBiosKey(KeyEvent* key) {
  GatherAndPresent();
  return PeekBufferedKey(key);
}

bool KeyPressed() {
  // The screen is presented at the wait that follows (the line's, or the
  // key's), not here: on the live page the next request goes out first.
  Gather();
  return KeyWaits();
}

Key ReadKey() {
  HeldScan& q = Held();
  if (q.holding) {
    runtime::ActOnSignals(CheckBreak());
    q.holding = false;
    return {q.held_scan, 0};
  }
  BlockUntil(KeyWaits);
  Key key{};
  // With the end asked for, the key stays where it is.
  if (!runtime::EndRequested() && TakeBufferedKey(&key)) PresentSoon();
  return key;
}

void ScanCodeNext(Key key) {
  // No key has scan code 0: such a key would ask again for ever.
  if (key.ch != 0 || key.scan == 0) return;
  Held() = {true, key.scan};
}

void WaitForKey() {
  BlockUntil(KeyWaits);
}

void WaitForBufferedKey() {
  BlockUntil(BufferedKeyWaits);
}

void SettleKeys() {
  for (int64_t due = TerminalKeyDueNs(); due >= 0 && !runtime::EndRequested();
       due = TerminalKeyDueNs()) {
    runtime::WaitOn(-1, 0, due, nullptr);
  }
}

std::string ReadLine() {
  std::string line;
  while (!runtime::EndingBySignal() && !runtime::EndRequested()) {
    // An extended key (ch 0) is read whole and edits nothing.
    const uint8_t ch = ReadKey().ch;
    if (ch == '\r') {
      WriteLn();
      return line;
    } else if (ch == '\b') {
      if (!line.empty()) {
        line.pop_back();
        Write("\b \b");
      }
    } else if (ch >= 0x20) {
      line.push_back(static_cast<char>(ch));
      Write(std::string_view(line).substr(line.size() - 1));
    }
  }
  return {};
}

void ResetKeyboard() {
  ClearKeyBuffer();
  Held() = HeldScan{};
}

}  // namespace tolv::term
