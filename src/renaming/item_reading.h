#pragma once

#include <string>

#include "renaming/naming_rule.h"

// What a screen reader reads of one item of the preview, as plain text.
struct ItemReading {
  std::string name;         // the file's name as the item shows it
  std::string description;  // the name it would get, when it differs, and the facts line
};

// The reading of the item of a file named old_name, with the proposal of the last pass and the
// facts line info: valid UTF-8 whatever bytes the name and the line hold.
ItemReading item_reading(const std::string& old_name, const ProposedName& proposed,
                         const std::string& info);
