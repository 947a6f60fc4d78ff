#include "link/final_message.h"

#include <string_view>
#include <vector>

#include "runtime/exit.h"
#include "term/console.h"
#include "text/cp866.h"
#include "text/line_breaks.h"

namespace tolv::link {

std::string MessageForTerminal(const std::string& message) {
  // CR and LF end a line there (a CR LF pair ends one); shown as glyphs they
  // would run the lines together.
  const std::vector<std::string_view> lines = text::SplitLines(message);
  std::string text;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) text += '\n';
    text += text::Cp866ToUtf8(lines[i]);
  }
  return text;
}

void ShowFinalMessage(const std::string& message) {
  tolv::term::Write("\r\n");
  tolv::term::WriteLn(message);
  runtime::SetFinalMessage(MessageForTerminal(message));
}

}  // namespace tolv::link
