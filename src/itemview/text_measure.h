#pragma once

#include <gtk/gtk.h>

// A text cell's size measured in one layout, laid out as GTK's text renderer lays out a text
// that does not wrap; the renderer itself lays the text out twice and asks the font for its
// metrics each time.

// Whether renderer lays its text out plainly, so that measure_unwrapped gives its sizes: no
// wrapping, ellipsis, size in characters or font changes of the renderer's own.
bool lays_out_plainly(GtkCellRenderer* renderer);

// The sizes of one text as renderer would give them, unwrapped.
struct UnwrappedSize {
  int minimum_width = 0;
  int natural_width = 0;
  int height = 0;
};
// Lays text with attributes (may be null) out once on widget, in renderer's font and padding.
UnwrappedSize measure_unwrapped(GtkWidget* widget, GtkCellRenderer* renderer, const char* text,
                                PangoAttrList* attributes);
