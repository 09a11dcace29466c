#pragma once

#include <gtk/gtk.h>
#include <gtkmm/cellrendererpixbuf.h>
#include <gtkmm/cellrenderertoggle.h>
#include <gtkmm/iconview.h>

#include "app/cell_renderer_cached_text.h"

// Gives the three cells of an icon view's items their row's data: the thumbnail, the include
// flag and the markup. The view applies every item's cell data several times per layout, for
// every item, after any change; a binding per cell costs each cell a round of property lookups
// and notifications each time. One handler on the view's cell area reads the three columns
// through the plain model interface and hands each value to its cell, the check box only when
// its state differs.
class ItemCellFeed {
 public:
  ItemCellFeed(Gtk::CellRendererPixbuf& thumbnail_cell, Gtk::CellRendererToggle& check_box_cell,
               CellRendererCachedText& text_cell);
  ~ItemCellFeed();
  ItemCellFeed(const ItemCellFeed&) = delete;
  ItemCellFeed& operator=(const ItemCellFeed&) = delete;

  // Feeds the cells packed into view from now on: thumbnails from thumbnail_column, the check
  // box from include_column, the text from markup_column of the view's model.
  void attach(Gtk::IconView& view, int thumbnail_column, int include_column, int markup_column);

 private:
  static void on_apply_attributes(GtkCellArea* area, GtkTreeModel* model, GtkTreeIter* iter,
                                  gboolean is_expander, gboolean is_expanded, gpointer self);

  Gtk::CellRendererPixbuf& thumb_cell;
  Gtk::CellRendererToggle& check_cell;
  CellRendererCachedText& text_cell;
  GtkCellArea* area = nullptr;  // referenced while attached
  gulong handler_id = 0;
  int thumbnail_column = -1;
  int include_column = -1;
  int markup_column = -1;
};
