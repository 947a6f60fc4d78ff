#include "link/final_message.h"

#include <algorithm>
#include <string_view>

#include "runtime/exit.h"
#include "term/console.h"
#include "text/cp866.h"

namespace tolv::link {

std::string MessageForTerminal(const std::string& message) {
  // CR and LF end a line there (a CR LF pair ends one); shown as glyphs they
  // would run the lines together.
  std::string lines;
  size_t start = 0;
  for (;;) {
    const size_t end = std::min(message.find_first_of("\r\n", start), message.size());
    lines += platform::Cp866ToUtf8(std::string_view(message).substr(start, end - start));
    if (end == message.size()) return lines;
    lines += '\n';
    start = end + (message.compare(end, 2, "\r\n") == 0 ? 2 : 1);
  }
}

void ShowFinalMessage(const std::string& message) {
  platform::Write("\r\n");
  platform::WriteLn(message);
  platform::SetFinalMessage(MessageForTerminal(message));
}

}  // namespace tolv::link
