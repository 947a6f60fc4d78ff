#include "term/key_buffer.h"

namespace tolv::term {
namespace {

// The keys taken and not read yet. Written by PushKey (the terminal, as it
// decodes its input), TakeBufferedKey and ClearKeyBuffer.
struct KeyQueue {
  KeyEvent keys[kKeyBufferSize] = {};
  int head = 0;
  int count = 0;
};

KeyQueue& Queue() {
  static KeyQueue queue;
  return queue;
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

bool PeekBufferedKey(KeyEvent* key) {
  const KeyQueue& q = Queue();
  if (q.count == 0) return false;
  *key = q.keys[q.head];
  return true;
}

bool TakeBufferedKey(KeyEvent* key) {
  KeyQueue& q = Queue();
  if (!PeekBufferedKey(key)) return false;
  q.head = (q.head + 1) % kKeyBufferSize;
  --q.count;
  return true;
}

void ClearKeyBuffer() {
  Queue() = KeyQueue{};
}

}  // namespace tolv::term
