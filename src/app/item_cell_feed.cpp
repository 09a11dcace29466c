/*
 * Hooks the cell area's apply-attributes signal so that one handler copies a row's three column
 * values into the cells. Nothing is fed until attach connects it. The handler gets a bare pointer
 * to the feed, so the destructor must disconnect it before the object goes away.
 */
#include "app/item_cell_feed.h"

ItemCellFeed::ItemCellFeed(Gtk::CellRendererPixbuf& thumbnail_cell,
                           Gtk::CellRendererToggle& check_box_cell,
                           CellRendererCachedText& text_renderer)
    : thumb_cell(thumbnail_cell), check_cell(check_box_cell), text_cell(text_renderer) {}

ItemCellFeed::~ItemCellFeed() {
  if (!area) return;
  g_signal_handler_disconnect(area, handler_id);
  g_object_unref(area);
}

void ItemCellFeed::attach(Gtk::IconView& view, int thumbnails, int includes, int markups) {
  thumbnail_column = thumbnails;
  include_column = includes;
  markup_column = markups;
  GtkCellArea* view_area = gtk_cell_layout_get_area(GTK_CELL_LAYOUT(view.gobj()));
  // Attaching again to the same view only changes the columns; a second connection would run the
  // handler twice per item.
  if (!view_area || view_area == area) return;
  if (area) {
    g_signal_handler_disconnect(area, handler_id);
    g_object_unref(area);
  }
  area = GTK_CELL_AREA(g_object_ref(view_area));
  handler_id = g_signal_connect(area, "apply-attributes", G_CALLBACK(&on_apply_attributes), this);
}

void ItemCellFeed::on_apply_attributes(GtkCellArea*, GtkTreeModel* model, GtkTreeIter* iter,
                                       gboolean, gboolean, gpointer data) {
  auto* self = static_cast<ItemCellFeed*>(data);
  GValue value = G_VALUE_INIT;

  gtk_tree_model_get_value(model, iter, self->thumbnail_column, &value);
  g_object_set(self->thumb_cell.gobj(), "pixbuf", g_value_get_object(&value), nullptr);
  // gtk_tree_model_get_value needs an empty GValue, so value is unset before each reuse; here that
  // also drops its thumbnail reference.
  g_value_unset(&value);

  gtk_tree_model_get_value(model, iter, self->include_column, &value);
  const gboolean include = g_value_get_boolean(&value);
  g_value_unset(&value);
  GtkCellRendererToggle* check = self->check_cell.gobj();
  if ((gtk_cell_renderer_toggle_get_active(check) != FALSE) != (include != FALSE))
    gtk_cell_renderer_toggle_set_active(check, include);

  gtk_tree_model_get_value(model, iter, self->markup_column, &value);
  // A list store keeps a row's first iterator pointer for as long as the row lives.
  self->text_cell.show_row(iter->user_data, g_value_get_string(&value));
  // The markup string belongs to value, so it is released only after show_row has returned.
  g_value_unset(&value);
}
