/*
 * Reduces a label's text to a bare name by trimming spaces and one closing colon.
 */
#include "app/accessible_names.h"

namespace {

// label_text without the blanks at either end.
std::string trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

}  // namespace

std::string field_name(const std::string& label_text) {
  std::string name = trimmed(label_text);
  // Trimming again removes blanks before the colon: "Name :" gives "Name".
  if (!name.empty() && name.back() == ':') name = trimmed(name.substr(0, name.size() - 1));
  return name;
}
