#pragma once

#include <cerrno>

// Calls f until it returns anything but -1 with errno EINTR (a signal cut the call short), and
// returns what it returned last; errno is that call's.
template <typename Call>
auto retry_interrupted(Call f) -> decltype(f()) {
  for (;;) {
    const auto rc = f();
    if (!(rc == -1 && errno == EINTR)) return rc;
  }
}
