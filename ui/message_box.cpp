// The one-line message box: shown, one key waited for, screen put back.
#include "ui/message_box.h"

#include "term/console.h"
#include "term/keyboard.h"
#include "ui/screen.h"
#include "ui/windows.h"

namespace ui {

namespace {

bool BoxFitsScreen(int x, int y, const std::string& s) {
  const int last = x + static_cast<int>(s.size()) - 1;
  return !s.empty() && x >= 1 && last <= tolv::term::kScreenColumns && y >= 1 &&
         y <= tolv::term::kScreenRows;
}

}  // namespace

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

tolv::term::Key MessageBox(uint8_t x, uint8_t y, uint8_t attr, const std::string& title,
                           const std::string& footer, const std::string& text) {
  // A box that cannot stand on the screen is not drawn; the key is still
  // waited for and returned, so the caller goes on as with a shown box.
  const bool shown = OpenMessageBox(x, y, attr, title, footer, text);
  // A key typed before the box appeared counts.
  tolv::term::WaitForBufferedKey();
  const tolv::term::Key key = tolv::term::ReadKey();
  // Screen and console state as before the box.
  if (shown) CloseWindow();
  return key;
}

}  // namespace ui
