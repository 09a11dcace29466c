#include "fuzz_check.h"

#include <cstdio>
#include <cstdlib>

const char* fuzz_current_input = nullptr;

void fuzz_fail(const char* file, int line, const char* property) {
  std::fprintf(stderr, "%s:%d: property does not hold: %s\n", file, line, property);
  std::fflush(stderr);
  // libFuzzer keeps the input of an abort; a corpus run ends with a plain failure instead,
  // which a test expecting it can tell from a crash.
  if (!fuzz_current_input) std::abort();
  std::fprintf(stderr, "input: %s\n", fuzz_current_input);
  std::_Exit(1);
}
