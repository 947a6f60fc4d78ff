// The one-line message box: shown, one key waited for, screen put back.
#include "ui/message_box.h"

#include "platform/console.h"
#include "platform/keyboard.h"
#include "text/text.h"
#include "ui/screen.h"
#include "ui/windows.h"

namespace ui {

namespace {

// While the key reader holds back the scan code of an extended key, a wait
// for a key returns at once; the wait then looks again after this pause so
// that it does not spin until a new key is typed.
constexpr int kHeldScanPollMs = 20;

bool BoxFitsScreen(int x, int y, const std::string& s) {
  const int last = x + static_cast<int>(s.size()) - 1;
  return !s.empty() && x >= 1 && last <= platform::kScreenColumns && y >= 1 &&
         y <= platform::kScreenRows;
}

}  // namespace

void WaitForBufferedKey(uint8_t* ch, uint8_t* scan) {
  while (!text::PeekKey(ch, scan)) {
    uint8_t held = 0;
    if (platform::HeldScanCode(&held)) {
      platform::Delay(kHeldScanPollMs);
    } else {
      platform::WaitForKey();
    }
  }
}

bool OpenMessageBox(uint8_t x, uint8_t y, uint8_t attr, const std::string& title,
                    const std::string& footer, const std::string& text) {
  if (!BoxFitsScreen(x, y, text)) return false;
  // The cells beneath saved, the box's row the console window.
  OpenWindow(x, y, static_cast<uint8_t>(text.size()), 1);
  HideCursor();
  DrawFrame(title, footer, attr, kFrameDouble);
  // The text, straight into the cells.
  for (size_t i = 0; i < text.size(); ++i) {
    PutCell(x + static_cast<int>(i), y, static_cast<uint8_t>(text[i]), attr);
  }
  return true;
}

uint8_t MessageBox(uint8_t x, uint8_t y, uint8_t attr, const std::string& title,
                   const std::string& footer, const std::string& text) {
  // A box that cannot stand on the screen is not drawn; the key is still
  // waited for and returned, so the caller goes on as with a shown box.
  const bool shown = OpenMessageBox(x, y, attr, title, footer, text);
  // A key typed before the box appeared counts.
  uint8_t ch = 0;
  uint8_t scan = 0;
  WaitForBufferedKey(&ch, &scan);
  const uint8_t key = platform::ReadKey();
  // Screen and console state as before the box.
  if (shown) CloseWindow();
  return key;
}

}  // namespace ui
