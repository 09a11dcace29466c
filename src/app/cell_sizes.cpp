#include <gdkmm/pixbuf.h>

#include <algorithm>

#include "app/renamer_window.h"

namespace {

// Measures cell on widget as it stands, with no fixed size in the way.
void fix_to_measured_size(Gtk::CellRenderer& cell, Gtk::Widget& widget) {
  cell.set_fixed_size(-1, -1);
  int minimum_width = 0;
  int natural_width = 0;
  int minimum_height = 0;
  int natural_height = 0;
  cell.get_preferred_width(widget, minimum_width, natural_width);
  cell.get_preferred_height_for_width(widget, natural_width, minimum_height, natural_height);
  cell.set_fixed_size(natural_width, natural_height);
}

}  // namespace

void RenamerWindow::refresh_fixed_cell_sizes() {
  // The check box looks the same on every row.
  fix_to_measured_size(toggle_renderer, icon_view);

  if (largest_thumb_width <= 0 || largest_thumb_height <= 0) {
    thumb_renderer.set_fixed_size(-1, -1);
    return;
  }
  // A blank image as large as the largest thumbnail stands in for every row's image; the
  // icon view gives each row the height of its tallest item anyway.
  const Glib::RefPtr<Gdk::Pixbuf> sample =
      Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, false, 8, largest_thumb_width, largest_thumb_height);
  thumb_renderer.property_pixbuf() = sample;
  fix_to_measured_size(thumb_renderer, icon_view);
  thumb_renderer.property_pixbuf() = Glib::RefPtr<Gdk::Pixbuf>();
}

void RenamerWindow::note_thumbnail_size(const Glib::RefPtr<Gdk::Pixbuf>& image) {
  if (!image) return;
  if (image->get_width() <= largest_thumb_width && image->get_height() <= largest_thumb_height)
    return;
  largest_thumb_width = std::max(largest_thumb_width, image->get_width());
  largest_thumb_height = std::max(largest_thumb_height, image->get_height());
  refresh_fixed_cell_sizes();
}

void RenamerWindow::rescan_thumbnail_sizes() {
  int width = 0;
  int height = 0;
  for (const auto& row : list_store->children()) {
    const Glib::RefPtr<Gdk::Pixbuf> image = row.get_value(columns.col_thumbnail);
    if (!image) continue;
    width = std::max(width, image->get_width());
    height = std::max(height, image->get_height());
  }
  if (width == largest_thumb_width && height == largest_thumb_height) return;
  largest_thumb_width = width;
  largest_thumb_height = height;
  refresh_fixed_cell_sizes();
}

namespace {

void frame_begins(GdkFrameClock*, gpointer window_started_us) {
  *static_cast<gint64*>(window_started_us) = g_get_monotonic_time();
}

}  // namespace

void RenamerWindow::on_window_realized() {
  on_window_unrealized();
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(gobj()));
  if (!gdk_window) return;
  timed_clock = gdk_window_get_frame_clock(gdk_window);
  if (!timed_clock) return;
  g_object_ref(timed_clock);
  frame_begin_id =
      g_signal_connect(timed_clock, "before-paint", G_CALLBACK(frame_begins), &frame_started_us);
  frame_end_id = g_signal_connect(
      timed_clock, "after-paint", G_CALLBACK(+[](GdkFrameClock*, gpointer self) {
        auto* window = static_cast<RenamerWindow*>(self);
        if (window->frame_started_us > 0)
          window->frame_cost_us = g_get_monotonic_time() - window->frame_started_us;
      }),
      this);
}

void RenamerWindow::on_window_unrealized() {
  if (!timed_clock) return;
  g_signal_handler_disconnect(timed_clock, frame_begin_id);
  g_signal_handler_disconnect(timed_clock, frame_end_id);
  g_object_unref(timed_clock);
  timed_clock = nullptr;
  frame_started_us = 0;
}

void RenamerWindow::find_view_row_changed_handler() {
  view_row_changed_id = 0;
  // The icon view connects to the model with itself as the data; so does its accessible
  // object, but only once it exists, which is later. A handler found alone is the view's.
  const guint row_changed = g_signal_lookup("row-changed", GTK_TYPE_TREE_MODEL);
  const auto match = static_cast<GSignalMatchType>(G_SIGNAL_MATCH_ID | G_SIGNAL_MATCH_DATA |
                                                   G_SIGNAL_MATCH_UNBLOCKED);
  gpointer store = list_store->gobj();
  const gulong found =
      g_signal_handler_find(store, match, row_changed, 0, nullptr, nullptr, icon_view.gobj());
  if (found == 0) return;
  g_signal_handler_block(store, found);
  const gulong other =
      g_signal_handler_find(store, match, row_changed, 0, nullptr, nullptr, icon_view.gobj());
  g_signal_handler_unblock(store, found);
  if (other == 0) view_row_changed_id = found;
}
