#pragma once

#include <string>

#include "renaming/naming_rule.h"

// Valid UTF-8 form of a file name for display, as GLib's file-name display conversion
// gives it (bytes that are not UTF-8 become replacement characters).
std::string file_name_for_display(const std::string& name);

// The colours the preview marks names with, as markup colour texts ("#rrggbb").
struct PreviewPalette {
  std::string proposed;  // a new name the item gets
  std::string refused;   // a new name the item does not get, with its note
  bool operator==(const PreviewPalette& o) const {
    return proposed == o.proposed && refused == o.refused;
  }
  bool operator!=(const PreviewPalette& o) const { return !(*this == o); }
};

// The blue and red of the preview on a light background.
const PreviewPalette& light_preview_palette();

// The palette for text on a background colour (channels 0..1). A light one (a channel mean
// above 0.5) gets the light palette; a dark one lighter shades of the same hues, each the
// least lightened that reaches a contrast of 5:1 against that background (4.5:1 is the usual
// least for small text; the rest is for the edges of the glyphs), or 7/8 white where none does.
PreviewPalette preview_palette_for_background(double red, double green, double blue);

// Pango markup shown under a thumbnail: the name alone when it stays, old and new name
// when it changes, a marker when the proposed name is refused, then the info line; the names
// in the colours of palette.
std::string preview_markup(const std::string& old_name, const ProposedName& proposed,
                           const std::string& info,
                           const PreviewPalette& palette = light_preview_palette());
