#pragma once

#include <gtk/gtk.h>
#include <gtkmm/cellarea.h>
#include <gtkmm/cellrendererpixbuf.h>
#include <gtkmm/cellrenderertoggle.h>
#include <gtkmm/iconview.h>

#include "itemview/cell_renderer_cached_text.h"

// Gives the three cells of an icon view's items their row's data: the thumbnail, the include
// flag and the markup. The view applies every item's cell data several times per layout, for
// every item, after any change; a binding per cell costs each cell a round of property lookups
// and notifications each time. The feed reads the three columns through the plain model
// interface and hands each value to its cell, the check box only when its state differs.
//
// A view built on an area from new_area() applies its rows through that area alone. Measuring
// an item then takes only its text: the thumbnail and the check box have fixed sizes. So the
// area notes the row and gives the text cell the row's text to measure; the cells get the rest
// of the row only when the area is about to draw, handle an event, activate or hand its cells
// to a caller, which are all the ways anyone sees the cells' values. A view with another area
// is fed at once, from its "apply-attributes" signal.
//
// That area paints no focus outline of its own: the cells of the item the keyboard is on get
// the focused flag as usual, and mark the item themselves.
class ItemCellFeed {
 public:
  // With read_in_place, a row's text is read where the store keeps it, when it can be.
  ItemCellFeed(Gtk::CellRendererPixbuf& thumbnail_cell, Gtk::CellRendererToggle& check_box_cell,
               CellRendererCachedText& text_cell, bool read_in_place);
  ~ItemCellFeed();
  ItemCellFeed(const ItemCellFeed&) = delete;
  ItemCellFeed& operator=(const ItemCellFeed&) = delete;

  // A new vertical box area for an icon view whose cells a feed will give their data.
  static Glib::RefPtr<Gtk::CellArea> new_area();

  // Feeds the cells packed into view from now on: thumbnails from thumbnail_column, the check
  // box from include_column, the text from markup_column of the view's model.
  void attach(Gtk::IconView& view, int thumbnail_column, int include_column, int markup_column);

  // How an area from new_area() applies a row, and how it brings its cells up to date before
  // anything else it does; for that area's class.
  static void apply_row(GtkCellArea* area, GtkTreeModel* model, GtkTreeIter* iter,
                        gboolean is_expander, gboolean is_expanded);
  static void catch_up(GtkCellArea* area);

 private:
  void detach();
  // Gives the cells the row at iter of model.
  void feed(GtkTreeModel* model, GtkTreeIter* iter);
  // Forgets the row noted last whenever model loses a row; none for null.
  void follow(GtkTreeModel* model);
  // Gives the text cell the row's text to measure, and notes the row for the other cells.
  void note_row(GtkTreeModel* model, GtkTreeIter* iter);
  static void on_apply_attributes(GtkCellArea* area, GtkTreeModel* model, GtkTreeIter* iter,
                                  gboolean is_expander, gboolean is_expanded, gpointer self);

  Gtk::CellRendererPixbuf& thumb_cell;
  Gtk::CellRendererToggle& check_cell;
  CellRendererCachedText& text_cell;
  GtkCellArea* area = nullptr;  // referenced while attached
  gulong handler_id = 0;        // 0 while the area feeds through the feed itself
  int thumbnail_column = -1;
  int include_column = -1;
  int markup_column = -1;
  bool read_in_place;
  GtkTreeModel* followed = nullptr;  // referenced while followed
  gulong deleted_handler_id = 0;
  // The row the area applied last, while the cells have not been given it.
  struct Behind {
    GtkTreeModel* model = nullptr;
    GtkTreeIter iter{};
  } behind;
};
