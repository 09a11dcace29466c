#pragma once

#include <gtk/gtk.h>

// The rows whose items a view shows on screen now, first to last.
struct ShownRows {
  int first = 0;
  int last = -1;  // below first when none is shown
  bool holds(int index) const { return index >= first && index <= last; }
};

inline ShownRows shown_rows(GtkIconView* view) {
  ShownRows shown;
  GtkTreePath* start = nullptr;
  GtkTreePath* end = nullptr;
  if (gtk_icon_view_get_visible_range(view, &start, &end)) {
    shown.first = gtk_tree_path_get_indices(start)[0];
    shown.last = gtk_tree_path_get_indices(end)[0];
  }
  if (start) gtk_tree_path_free(start);
  if (end) gtk_tree_path_free(end);
  return shown;
}
