#pragma once

#include <gtk/gtk.h>

// A text cell's size measured in one layout, laid out as GTK's text renderer lays out a text
// that does not wrap; the renderer itself lays the text out twice and asks the font for its
// metrics each time.

// Whether renderer lays its text out plainly, so that measure_unwrapped gives its sizes: no
// ellipsis, size in characters or font changes of the renderer's own (a wrap width is fine).
bool lays_out_plainly(GtkCellRenderer* renderer);

// The sizes of one text as renderer would give them, unwrapped. A text wider than the renderer's
// wrap width wraps at its minimum width: then height is its unwrapped height, not the height the
// renderer gives without a width, and wraps is true.
struct UnwrappedSize {
  int minimum_width = 0;
  int natural_width = 0;
  int height = 0;
  bool wraps = false;
};
// Lays text with attributes (may be null) out once on widget, in renderer's font and padding;
// wrap_width is the renderer's (-1 for none).
UnwrappedSize measure_unwrapped(GtkWidget* widget, GtkCellRenderer* renderer, int wrap_width,
                                const char* text, PangoAttrList* attributes);
