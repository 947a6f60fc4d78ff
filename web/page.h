// The page of tolv-web: one self-contained HTML document (its style and
// script inline, nothing fetched from elsewhere) that shows the tester's
// live values with their labels and units, a chart of each over the last
// minute, the operating time, the fault list as last read with each watch's
// outcome, the page the tester shows and the line's health, from the events
// the server sends (/events). Russian, or English.
#pragma once

#include <string>

namespace web {

enum class Language { kRussian, kEnglish };

// The page for the language; `events` is the address of the events as the
// page asks for them (with the token, where one is needed). `events` must
// hold no character that needs escaping in HTML or a script's string.
std::string PageHtml(Language language, const std::string& events);

}  // namespace web
