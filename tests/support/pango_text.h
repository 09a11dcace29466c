#pragma once

#include <string>

namespace testing_support {

// The text Pango shows for markup, or "INVALID: " and the parse error when Pango refuses it.
std::string pango_text(const std::string& markup);

}  // namespace testing_support
