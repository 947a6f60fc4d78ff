/*
 * Collects the facts a report shows about the workshop and the vehicle, the first from a small key
 * = value file, the second from environment variables. Input that cannot be used does not stop
 * either reader: it adds a line to notes, which must not be null, and the fact concerned stays
 * empty. Both readers find the field to fill through a table that pairs a key with a pointer to
 * member, and put each value through PrintableText before storing it. No state is kept between
 * calls.
 */
#include "recordings/workshop.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "recordings/gzip.h"
#include "text/printable.h"

// POSIX leaves it to the program to declare this.
extern char** environ;

namespace recordings {

namespace {

constexpr char kVehiclePrefix[] = "TOLV_VEHICLE_";
// A workshop file is a few lines: anything longer is not one.
constexpr size_t kMostFileBytes = size_t{64} * 1024;

// Strips spaces and tabs only, so a carriage return has to be gone before. The early return keeps
// npos out of the subtraction.
std::string Trimmed(const std::string& s) {
  const size_t first = s.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

// A length of 0 marks bytes that are not UTF-8; without that return, i would stop advancing and
// the loop would not end.
bool ValidUtf8(const std::string& s) {
  for (size_t i = 0; i < s.size();) {
    const size_t n = text::Utf8CharLength(s, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

struct Named {
  const char* key;
  std::string WorkshopFacts::*field;
};
// Accepting, storing and clearing all go by this table, but the text in LineProblem lists the keys
// by hand: a new key goes in both.
constexpr Named kWorkshopKeys[] = {{"name", &WorkshopFacts::name},
                                   {"address", &WorkshopFacts::address},
                                   {"telephone", &WorkshopFacts::telephone},
                                   {"mechanic", &WorkshopFacts::mechanic}};

struct VehicleNamed {
  const char* suffix;
  std::string VehicleFacts::*field;
};
constexpr VehicleNamed kVehicleKeys[] = {
    {"MODEL", &VehicleFacts::model},       {"PLATE", &VehicleFacts::plate},
    {"VIN", &VehicleFacts::vin},           {"MILEAGE", &VehicleFacts::mileage},
    {"CUSTOMER", &VehicleFacts::customer}, {"JOB", &VehicleFacts::job},
    {"REMARKS", &VehicleFacts::remarks}};

// What is wrong with a line of the workshop file, or empty; *key and
// *value what it says.
std::string LineProblem(const std::string& line, std::string* key, std::string* value) {
  if (!ValidUtf8(line)) return "not UTF-8";
  // The first equals sign splits the line, later ones stay in the value.
  const size_t equals = line.find('=');
  if (equals == std::string::npos) return "not \"key = value\"";
  *key = Trimmed(line.substr(0, equals));
  *value = Trimmed(line.substr(equals + 1));
  // One pair of quotes goes, after trimming, so blanks inside them survive. The size check keeps a
  // lone quote, both front and back, from making size() - 2 wrap around.
  if (value->size() >= 2 && value->front() == '"' && value->back() == '"') {
    *value = value->substr(1, value->size() - 2);
  }
  for (const Named& n : kWorkshopKeys) {
    if (*key == n.key) return "";
  }
  return "\"" + text::PrintableText(*key) +
         "\" is no key of the file (name, address, telephone, mechanic)";
}

}  // namespace

// XDG_CONFIG_HOME counts only as an absolute path, otherwise HOME is used. With neither the result
// is empty, which ReadWorkshopFile takes as no file.
std::string WorkshopFilePath() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config != nullptr && config[0] == '/') return std::string(config) + "/tolv/workshop";
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] != '\0') return std::string(home) + "/.config/tolv/workshop";
  return "";
}

WorkshopFacts ReadWorkshopFile(const std::string& path, std::vector<std::string>* notes) {
  WorkshopFacts facts;
  struct stat st {};
  // Having no file is normal and gives no note; other stat errors go on to the read.
  if (path.empty() || (stat(path.c_str(), &st) != 0 && errno == ENOENT)) return facts;
  // Only a regular file of a workshop's size is read: never a FIFO that
  // would hold the start.
  std::string text, why;
  if (!recordings::ReadMaybeGzipped(path, kMostFileBytes, &text, &why)) {
    notes->push_back(text::PrintableText(why) + "; the report leaves the workshop out");
    return facts;
  }
  std::vector<std::string> bad;  // keys of bad lines: their facts stay empty
  std::vector<std::string> seen;
  std::istringstream in(text);
  std::string line;
  // Counting in the loop header keeps the number right across the lines skipped with continue.
  for (int number = 1; std::getline(in, line); ++number) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::string trimmed = Trimmed(line);
    if (trimmed.empty() || trimmed.front() == '#') continue;
    std::string key, value;
    std::string problem = LineProblem(trimmed, &key, &value);
    if (problem.empty() && std::find(seen.begin(), seen.end(), key) != seen.end()) {
      problem = "\"" + key + "\" a second time";
    }
    if (!problem.empty()) {
      notes->push_back(text::PrintableText(path) + ":" + std::to_string(number) + ": " + problem +
                       "; the report leaves it out");
      // The key is empty when the line was not UTF-8 or had no equals sign; it then matches
      // nothing below.
      bad.push_back(key);
      continue;
    }
    seen.push_back(key);
    for (const Named& n : kWorkshopKeys) {
      if (key == n.key) facts.*n.field = text::PrintableText(value);
    }
  }
  // Clearing waits for the end because the first of two lines has already stored its value: after
  // "name = A" and "name = B" the name is empty, neither A nor B.
  for (const Named& n : kWorkshopKeys) {
    if (std::find(bad.begin(), bad.end(), n.key) != bad.end()) (facts.*n.field).clear();
  }
  return facts;
}

VehicleFacts VehicleFromEnvironment(std::vector<std::string>* notes) {
  VehicleFacts facts;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    const std::string entry = *e;
    // The prefix holds no equals sign, so name is at least as long as it and the substr for the
    // suffix cannot throw.
    if (!entry.starts_with(kVehiclePrefix)) continue;
    const size_t equals = entry.find('=');
    const std::string name = entry.substr(0, equals);
    const std::string value = equals == std::string::npos ? "" : entry.substr(equals + 1);
    const std::string suffix = name.substr(std::strlen(kVehiclePrefix));
    const VehicleNamed* known = nullptr;
    for (const VehicleNamed& v : kVehicleKeys) {
      if (suffix == v.suffix) known = &v;
    }
    if (known == nullptr) {
      notes->push_back(text::PrintableText(name) +
                       ": not a fact of the vehicle (TOLV_VEHICLE_MODEL, _PLATE, _VIN, _MILEAGE, "
                       "_CUSTOMER, _JOB, _REMARKS); the report leaves it out");
      continue;
    }
    std::string why;
    // A VIN set but empty counts as not given and gets no note.
    if (known->field == &VehicleFacts::vin && !value.empty() && !CheckVin(value, &why)) {
      std::string note = name;
      note += "=" + text::PrintableText(value) + ": " + why + "; the report leaves it out";
      notes->push_back(note);
      continue;
    }
    facts.*known->field = text::PrintableText(value);
  }
  return facts;
}

// Checks length and alphabet only; why is written only on failure.
bool CheckVin(const std::string& vin, std::string* why) {
  // Counts characters, not bytes, so the message fits what the user typed: 17 characters with one
  // É are 18 bytes and pass here, then fail below. A byte that is not UTF-8 counts as one.
  size_t characters = 0;
  for (size_t i = 0; i < vin.size(); ++characters) {
    const size_t n = text::Utf8CharLength(vin, i);
    i += n == 0 ? 1 : n;
  }
  if (characters != 17) {
    *why = "has " + std::to_string(characters) + " characters, a VIN has 17";
    return false;
  }
  // Going by bytes still gives the right position, since every byte before the failing one was a
  // single ASCII character.
  for (size_t i = 0; i < vin.size(); ++i) {
    const char c = vin[i];
    const bool digit = c >= '0' && c <= '9';
    const bool letter = c >= 'A' && c <= 'Z';
    if (!digit && !letter) {
      *why = "character " + std::to_string(i + 1) +
             " is not a digit or a capital Latin letter, all a VIN holds";
      return false;
    }
    if (c == 'I' || c == 'O' || c == 'Q') {
      *why = "character " + std::to_string(i + 1) + " is " + std::string(1, c) +
             ", which no VIN holds (no I, O or Q)";
      return false;
    }
  }
  return true;
}

}  // namespace recordings
