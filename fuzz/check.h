// What a fuzz target checks its results with: a broken promise stops the run
// and is named, so that a finding says which one it broke.
#pragma once

#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(ok)                                                            \
  do {                                                                            \
    if (!(ok)) {                                                                  \
      std::fprintf(stderr, "%s:%d: %s does not hold\n", __FILE__, __LINE__, #ok); \
      std::abort();                                                               \
    }                                                                             \
  } while (false)
