// The BIOS-style key buffer and the console's key reader on top of it.
#include "platform/keyboard.h"

#include "platform/console.h"
#include "platform/exit.h"
#include "platform/terminal.h"
#include "platform/wake.h"

namespace platform {
namespace {

struct KeyQueue {
  KeyEvent keys[kKeyBufferSize] = {};
  int head = 0;
  int count = 0;
  // ReadKey returned 0 for an extended key; its scan code comes next.
  bool holding = false;
  uint8_t held_scan = 0;
};

KeyQueue& Queue() {
  static KeyQueue queue;
  return queue;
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
  return Queue().holding || Queue().count > 0;
}

KeyEvent TakeKey() {
  KeyQueue& q = Queue();
  const KeyEvent key = q.keys[q.head];
  q.head = (q.head + 1) % kKeyBufferSize;
  --q.count;
  return key;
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

bool PushKey(KeyEvent key) {
  KeyQueue& q = Queue();
  if (q.count == kKeyBufferSize) return false;
  q.keys[(q.head + q.count) % kKeyBufferSize] = key;
  ++q.count;
  return true;
}

int KeysWaiting() {
  return Queue().count;
}

bool PeekBiosKey(KeyEvent* key) {
  GatherAndPresent();
  if (Queue().count == 0) return false;
  *key = Queue().keys[Queue().head];
  return true;
}

bool KeyPressed() {
  GatherAndPresent();
  return KeyWaits();
}

uint8_t ReadKey() {
  KeyQueue& q = Queue();
  if (q.holding) {
    ActOnSignals(CheckBreak());
    q.holding = false;
    return q.held_scan;
  }
  BlockUntilKey();
  const KeyEvent key = TakeKey();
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
  if (!Queue().holding) return false;
  *scan = Queue().held_scan;
  return true;
}

void DropHeldScanCode() {
  Queue().holding = false;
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
  Queue() = KeyQueue{};
}

}  // namespace platform
