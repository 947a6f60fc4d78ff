// tolv-doctor's findings as the user reads them, one line each, or as one
// JSON object for a script.
#pragma once

#include <string>
#include <vector>

#include "doctor/checks.h"

namespace doctor {

// "check: text" lines, each ended by a line feed.
std::string TextReport(const std::vector<Finding>& findings);
// {"program": "tolv-doctor", "version": ..., "findings": [{"check": ...,
// "text": ..., fields...}, ...], "verdict": ..., "status": N}
std::string JsonReport(const std::vector<Finding>& findings, Verdict verdict,
                       const std::string& version);

}  // namespace doctor
