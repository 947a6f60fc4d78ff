// The console's key reader on the BIOS-style key buffer.
#include "platform/keyboard.h"

#include "platform/console.h"
#include "platform/exit.h"
#include "platform/terminal.h"
#include "platform/wake.h"

namespace platform {
namespace {

// ReadKey returned 0 for an extended key; its scan code comes next.
struct HeldScan {
  bool holding = false;
  uint8_t held_scan = 0;
};

HeldScan& Held() {
  static HeldScan held;
  return held;
}

// Terminal input into the buffer, then whatever signal waits.
void Gather() {
  TerminalPumpInput();
  ActOnSignals(CheckBreak());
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

// Blocks until a key waits. Pending wakes are cleared before each look, so a
// wake that was for someone else ends one round of waiting and no more.
void BlockUntilKey() {
  for (;;) {
    DrainWake();
    Gather();
    if (KeyWaits()) return;
    Present();
    if (TerminalStarted()) {
      TerminalWaitInput(-1);
    } else {
      WaitForWake(-1);
    }
  }
}

}  // namespace

bool PeekBiosKey(KeyEvent* key) {
  GatherAndPresent();
  return PeekBufferedKey(key);
}

bool KeyPressed() {
  GatherAndPresent();
  return KeyWaits();
}

uint8_t ReadKey() {
  HeldScan& q = Held();
  if (q.holding) {
    ActOnSignals(CheckBreak());
    q.holding = false;
    return q.held_scan;
  }
  BlockUntilKey();
  KeyEvent key{};
  TakeBufferedKey(&key);
  if (key.ch == 0) {
    q.holding = true;
    q.held_scan = key.scan;
  }
  return key.ch;
}

void WaitForKey() {
  BlockUntilKey();
}

bool HeldScanCode(uint8_t* scan) {
  if (!Held().holding) return false;
  *scan = Held().held_scan;
  return true;
}

void DropHeldScanCode() {
  Held().holding = false;
}

std::string ReadLine() {
  std::string line;
  while (!EndingBySignal()) {
    const uint8_t ch = ReadKey();
    if (ch == 0) {
      ReadKey();  // extended keys do not edit the line
    } else if (ch == '\r') {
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

}  // namespace platform
