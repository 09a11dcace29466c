#pragma once

#include <string>

#include "renaming/naming_rule.h"

// Valid UTF-8 form of a file name for display, as GLib's file-name display conversion
// gives it (bytes that are not UTF-8 become replacement characters).
std::string file_name_for_display(const std::string& name);

// Pango markup shown under a thumbnail: the name alone when it stays, old and new name
// when it changes, a marker when the proposed name is refused, then the info line.
std::string preview_markup(const std::string& old_name, const ProposedName& proposed,
                           const std::string& info);
