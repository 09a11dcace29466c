#pragma once

#include <glib.h>

#include <string>

namespace testing_support {

// Counts every GLib message (warnings and criticals included) while it lives, so a test can
// require that a failure stays off the console.
class GlibMessageCounter {
 public:
  GlibMessageCounter() { previous = g_log_set_default_handler(&count, this); }
  ~GlibMessageCounter() { g_log_set_default_handler(previous, nullptr); }
  GlibMessageCounter(const GlibMessageCounter&) = delete;
  GlibMessageCounter& operator=(const GlibMessageCounter&) = delete;

  int messages = 0;
  std::string last;  // text of the latest message

 private:
  static void count(const gchar*, GLogLevelFlags, const gchar* message, gpointer self) {
    auto* counter = static_cast<GlibMessageCounter*>(self);
    ++counter->messages;
    counter->last = message ? message : "";
  }
  GLogFunc previous;
};

}  // namespace testing_support
