#pragma once

#include <optional>
#include <string_view>

// The whole number a person has typed into a number field that takes whole numbers from
// lower to upper: an optional sign and decimal digits, nothing else. Empty when the text is
// no such number or lies outside the range; the field then keeps the number it had.
std::optional<int> typed_whole_number(std::string_view text, int lower, int upper);
