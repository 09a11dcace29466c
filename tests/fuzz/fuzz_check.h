#pragma once

#include <cstddef>
#include <cstdint>

// The entry point every fuzz target defines: runs one input and returns 0. A property that does
// not hold ends the process through fuzz_fail.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

// Name of the input being run, printed with a failure; set by the corpus runner (libFuzzer keeps
// the failing input itself).
extern const char* fuzz_current_input;

// Prints which property failed and ends the process: under libFuzzer with an abort (recorded as
// a crash, the input kept), under the corpus runner with exit status 1 and the input's name.
[[noreturn]] void fuzz_fail(const char* file, int line, const char* property);

#define FUZZ_CHECK(condition)                                    \
  do {                                                           \
    if (!(condition)) fuzz_fail(__FILE__, __LINE__, #condition); \
  } while (false)
