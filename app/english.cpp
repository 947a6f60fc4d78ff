/*
 * Expands english.def twice, each time with one of its two row macros defined as nothing, so the
 * value rows and the fault rows land in separate constant arrays. Lookups scan an array from the
 * front, so the first of two equal keys would win.
 */
#include "app/english.h"

namespace app {

namespace {

struct EnglishFault {
  int fault;
  const char* description;
  const char* cause;
};

// #name turns a row's bare token into the string that EnglishValueOf compares, case included.
constexpr EnglishValue kValues[] = {
#define TOLV_ENGLISH_VALUE(name, description, unit) {#name, description, unit},
#define TOLV_ENGLISH_FAULT(fault, description, cause)
#include "app/english.def"
#undef TOLV_ENGLISH_VALUE
#undef TOLV_ENGLISH_FAULT
};

constexpr EnglishFault kFaults[] = {
#define TOLV_ENGLISH_VALUE(name, description, unit)
#define TOLV_ENGLISH_FAULT(fault, description, cause) {fault, description, cause},
#include "app/english.def"
#undef TOLV_ENGLISH_VALUE
#undef TOLV_ENGLISH_FAULT
};

const EnglishFault* FaultOf(int fault) {
  for (const EnglishFault& f : kFaults) {
    if (f.fault == fault) return &f;
  }
  return nullptr;
}

}  // namespace

const EnglishValue* EnglishValueOf(const std::string& name) {
  for (const EnglishValue& v : kValues) {
    if (name == v.name) return &v;
  }
  return nullptr;
}

std::string EnglishFaultDescription(int fault) {
  const EnglishFault* f = FaultOf(fault);
  return f == nullptr ? "" : f->description;
}

std::string EnglishFaultCause(int fault) {
  const EnglishFault* f = FaultOf(fault);
  return f == nullptr ? "" : f->cause;
}

// Tells a missing row from one with empty texts, which the two functions above cannot.
bool EnglishFaultKnown(int fault) {
  return FaultOf(fault) != nullptr;
}

}  // namespace app
