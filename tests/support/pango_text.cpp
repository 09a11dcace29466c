/*
 * Runs markup through Pango's parser and returns either the plain text or the prefixed error
 * message, freeing the GLib allocation behind each.
 */
#include "support/pango_text.h"

#include <pango/pango.h>

namespace testing_support {

std::string pango_text(const std::string& markup) {
  GError* error = nullptr;
  char* text = nullptr;
  if (!pango_parse_markup(markup.c_str(), -1, 0, nullptr, &text, nullptr, &error)) {
    std::string message = std::string("INVALID: ") + error->message;
    g_error_free(error);
    return message;
  }
  std::string out = text;
  g_free(text);
  return out;
}

}  // namespace testing_support
