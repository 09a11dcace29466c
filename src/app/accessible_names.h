#pragma once

#include <string>

// The accessible name of a field labelled by label_text: the text without its padding blanks
// and without the colon that ends it (" Replace With: " gives "Replace With").
std::string field_name(const std::string& label_text);
