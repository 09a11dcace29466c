/*
 * Answers an icon view's size requests from its last layout where that is possible and leaves the
 * rest to GTK. Each allocation either carries the previous layout on or runs GTK's own and records
 * it, then compares the item width with the one remembered for width requests. Height requests
 * read the scroll adjustment instead.
 */
#include "itemview/item_icon_view.h"

#include <gtk/gtk.h>

#include "itemview/item_cell_feed.h"

ItemIconView::ItemIconView() : Gtk::IconView(ItemCellFeed::new_area()), layout(gobj()) {}

ItemIconView::~ItemIconView() = default;

void ItemIconView::answer_from_layout(bool answer) {
  answering = answer;
  carrying_on = answer && IconViewLayout::usable();
  // Places noted under the former setting are dropped, so the next layout measures all items.
  layout.forget();
  laid_out_item_width = answer ? item_width_laid_out() : -1;
  queue_resize();
}

bool ItemIconView::height_unread() const {
  if (!answering) return false;
  GtkWidget* widget = const_cast<GtkWidget*>(GTK_WIDGET(gobj()));
  GtkWidget* parent = gtk_widget_get_parent(widget);
  // The scrolled window must be the direct parent: with another container between them the view is
  // measured as usual.
  if (!GTK_IS_SCROLLED_WINDOW(parent)) return false;
  GtkScrolledWindow* scroller = GTK_SCROLLED_WINDOW(parent);
  GtkPolicyType horizontal = GTK_POLICY_AUTOMATIC;
  GtkPolicyType vertical = GTK_POLICY_AUTOMATIC;
  gtk_scrolled_window_get_policy(scroller, &horizontal, &vertical);
  return vertical == GTK_POLICY_ALWAYS &&
         !gtk_scrolled_window_get_propagate_natural_height(scroller) &&
         gtk_widget_get_valign(widget) == GTK_ALIGN_FILL;
}

int ItemIconView::last_laid_out_height() const {
  // The upper end of the vertical adjustment is the height the view scrolls over, set when it is
  // laid out.
  GtkAdjustment* adjustment =
      gtk_scrollable_get_vadjustment(GTK_SCROLLABLE(const_cast<GtkIconView*>(gobj())));
  return adjustment ? static_cast<int>(gtk_adjustment_get_upper(adjustment)) : 0;
}

void ItemIconView::get_preferred_height_vfunc(int& minimum_height, int& natural_height) const {
  if (!height_unread()) {
    Gtk::IconView::get_preferred_height_vfunc(minimum_height, natural_height);
    return;
  }
  minimum_height = natural_height = last_laid_out_height();
}

void ItemIconView::get_preferred_height_for_width_vfunc(int width, int& minimum_height,
                                                        int& natural_height) const {
  if (!height_unread()) {
    Gtk::IconView::get_preferred_height_for_width_vfunc(width, minimum_height, natural_height);
    return;
  }
  minimum_height = natural_height = last_laid_out_height();
}

// The first item stands for all, as a layout gives its items one common width. The rectangle is of
// the whole item because no single cell is named.
int ItemIconView::item_width_laid_out() const {
  GtkTreePath* first = gtk_tree_path_new_first();
  GdkRectangle item{};
  const gboolean found =
      gtk_icon_view_get_cell_rect(const_cast<GtkIconView*>(gobj()), first, nullptr, &item);
  gtk_tree_path_free(first);
  return found && item.width > 0 ? item.width : -1;
}

// The two results count only when this returns true, as they may be written before the last checks
// fail. Columns of 0 or less are left to the view, and a negative item width is an unset one.
bool ItemIconView::width_from_layout(int& item_width, int& items) const {
  if (!answering || laid_out_item_width <= 0) return false;
  GtkIconView* view = const_cast<GtkIconView*>(gobj());
  GtkTreeModel* model = gtk_icon_view_get_model(view);
  item_width = laid_out_item_width;
  items = model ? gtk_tree_model_iter_n_children(model, nullptr) : 0;
  return items > 0 && gtk_icon_view_get_columns(view) <= 0 &&
         gtk_icon_view_get_item_width(view) >= 0;
}

void ItemIconView::get_preferred_width_vfunc(int& minimum_width, int& natural_width) const {
  int item_width = 0;
  int items = 0;
  if (!width_from_layout(item_width, items)) {
    Gtk::IconView::get_preferred_width_vfunc(minimum_width, natural_width);
    return;
  }
  // As the view itself works it out: one item as the least, all of them in one row at best.
  const int margins = 2 * get_margin();
  const int spacing = get_column_spacing();
  minimum_width = item_width + margins;
  // With 4 items 100 wide, a margin of 6 and a spacing of 6, the least is 100 + 12 = 112 and the
  // natural width 400 + 18 + 12 = 430.
  natural_width = item_width * items + spacing * (items - 1) + margins;
}

void ItemIconView::on_size_allocate(Gtk::Allocation& allocation) {
  // When the layout cannot be carried on, GTK lays out everything and the result is recorded for
  // the next allocation to go on from.
  if (carrying_on && layout.allocate(*allocation.gobj())) {
    ++carried_on;
  } else {
    Gtk::IconView::on_size_allocate(allocation);
    if (carrying_on) layout.record();
  }
  if (!answering) return;
  const int width = item_width_laid_out();
  // This ends the round: a change from 100 to 120 asks for the size once more, and the allocation
  // after that finds 120 again and stops here.
  if (width == laid_out_item_width) return;
  laid_out_item_width = width;
  // Without items the width is -1, and width requests go to GTK anyway.
  if (width > 0) queue_resize();
}

void ItemIconView::on_style_updated() {
  // Forgotten first, so that a layout following from GTK's own handler cannot build on the old
  // sizes.
  layout.forget();
  Gtk::IconView::on_style_updated();
}

void ItemIconView::on_direction_changed(Gtk::TextDirection previous_direction) {
  layout.forget();
  Gtk::IconView::on_direction_changed(previous_direction);
}
