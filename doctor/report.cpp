/*
 * Turns the findings, in the order given, into text lines or one JSON object, returned as a string
 * for the caller to print.
 */
#include "doctor/report.h"

#include <algorithm>
#include <cstdio>

#include "text/json_text.h"

namespace doctor {

using text::JsonString;

std::string TextReport(const std::vector<Finding>& findings) {
  std::string text;
  for (const Finding& f : findings) text += f.check + ": " + f.text + "\n";
  return text;
}

std::string JsonReport(const std::vector<Finding>& findings, Verdict verdict,
                       const std::string& version) {
  std::string json =
      "{\"program\": \"tolv-doctor\", \"version\": " + JsonString(version) + ",\n \"findings\": [";
  for (size_t i = 0; i < findings.size(); ++i) {
    const Finding& f = findings[i];
    // The comma goes ahead of every finding but the first, so an empty list gives a valid [].
    json += i == 0 ? "\n  {" : ",\n  {";
    json += "\"check\": " + JsonString(f.check) + ", \"text\": " + JsonString(f.text);
    for (const auto& [name, value] : f.fields) {
      // A value named in verbatim goes in unescaped and must already be JSON: 16 prints as 16 when
      // listed, else as "16".
      const bool as_is = std::find(f.verbatim.begin(), f.verbatim.end(), name) != f.verbatim.end();
      json += ", " + JsonString(name) + ": " + (as_is ? value : JsonString(value));
    }
    json += "}";
  }
  json += "],\n \"verdict\": " + JsonString(VerdictName(verdict)) +
          ", \"status\": " + std::to_string(VerdictStatus(verdict)) + "}\n";
  return json;
}

}  // namespace doctor
