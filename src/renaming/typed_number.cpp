/*
 * Reads an optional sign, then gathers digits into a wider integer, and checks the range last,
 * once the sign is applied.
 */
#include "renaming/typed_number.h"

std::optional<int> typed_whole_number(std::string_view text, int lower, int upper) {
  std::size_t pos = 0;
  bool negative = false;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) negative = text[pos++] == '-';
  // Without this, empty text or a lone sign would skip the loop and count as 0.
  if (pos == text.size()) return std::nullopt;
  long long value = 0;
  for (; pos < text.size(); ++pos) {
    const char c = text[pos];
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
    if (value > (1ll << 40)) return std::nullopt;  // far outside any int range; stops overflow
  }
  if (negative) value = -value;
  if (value < lower || value > upper) return std::nullopt;
  // The cast loses nothing, since value now lies between two ints.
  return static_cast<int>(value);
}
