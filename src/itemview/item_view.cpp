/*
 * Steers an icon view through the taking in of new rows, and reports which shortcuts around GTK's
 * usual work are in effect. Rows are appended to the store between begin_append and end_append,
 * which share the start time, the earlier row count and the flags for a detached view and for held
 * announcements. end_take_in then sends out the announcements that waited and adds their cost to
 * the time already reported.
 */
#include "itemview/item_view.h"

#include <glib.h>

#include "itemview/icon_view_layout.h"
#include "itemview/toolkit_reaches.h"

// One setting decides for the pacing, the cell feed and the text cell's size cache alike, so the
// three are not switched separately here.
ItemView::ItemView(ItemIconView& view, Gtk::CellRendererPixbuf& thumb_cell,
                   Gtk::CellRendererToggle& check_cell, CellRendererCachedText& text_cell_,
                   SpeedUps speed_ups)
    : text_cell(text_cell_),
      pacing_(view, thumb_cell, check_cell, text_cell_, speed_ups == SpeedUps::where_they_hold),
      cell_feed(thumb_cell, check_cell, text_cell_, speed_ups == SpeedUps::where_they_hold),
      accessibles(view) {
  text_cell.use_size_cache(speed_ups == SpeedUps::where_they_hold);
}

void ItemView::attach(const Glib::RefPtr<Gtk::ListStore>& store,
                      const Gtk::TreeModelColumn<Glib::RefPtr<Gdk::Pixbuf>>& thumbnail_column,
                      int include_column, int markup_column) {
  Gtk::IconView& view = pacing_.icon_view();
  pacing_.attach(store, thumbnail_column, markup_column);
  toolkit_reaches::expose_item_include_state(view.gobj(), include_column);
  cell_feed.attach(view, thumbnail_column.index(), include_column, markup_column);
  // Sizes measured under another font, theme or scale no longer hold.
  view.signal_style_updated().connect([this] { text_cell.clear_size_cache(); });
}

// The limit is asked for only after the pacing knows that a take-in has started and whether the
// list was empty.
std::size_t ItemView::begin_take_in(bool list_empty) {
  pacing_.take_in_starts(list_empty);
  return pacing_.take_in_limit();
}

void ItemView::begin_append(std::size_t new_rows) {
  // Taken before the view may be detached, so that the time end_append reports covers detaching,
  // appending and reattaching.
  appends_started_us = g_get_monotonic_time();
  ItemModel* model = pacing_.model();
  // Must be read before the first row goes in. It is counted on the store itself, not on the model
  // in front of it, and is 0 when nothing is attached yet.
  rows_before_appends =
      model ? static_cast<std::size_t>(gtk_tree_model_iter_n_children(model->store(), nullptr)) : 0;
  detached = pacing_.detach_for_appending(new_rows);
  // Rows that go in with the view attached are announced to its accessible here, one event
  // each, once it has made items: it would walk all of them for every row.
  const toolkit_reaches::HandedOut* handed =
      detached || new_rows == 0 || !pacing_.speed_ups_on() ||
              !toolkit_reaches::assumptions().appends_announced_alone
          ? nullptr
          : toolkit_reaches::handed_out(pacing_.icon_view().gobj());
  // An accessible that has handed out no items has none to walk, so the rows then go in the
  // ordinary way. Since a detached view leaves handed null, announcing and detached are never both
  // true.
  announcing = handed && !handed->items.empty();
  if (announcing) toolkit_reaches::begin_announcing_appends(pacing_.icon_view().gobj());
}

// Relies on the flags begin_append set, so the two are called in pairs. The elapsed time is read
// only after reattaching. With 200 rows present and 50 appended to an attached view, the pacing
// gets 50 items and 200 earlier rows; had the view been detached, it would get 50 and 0.
void ItemView::end_append(std::size_t items, bool run_over) {
  if (announcing) toolkit_reaches::end_announcing_appends(pacing_.icon_view().gobj());
  announcing = false;
  if (detached) pacing_.reattach();
  pacing_.items_inserted(items, g_get_monotonic_time() - appends_started_us,
                         detached ? 0 : rows_before_appends);
  // Cleared only now, because the call above still chooses the earlier row count by it.
  detached = false;
  pacing_.rows_taken_in(run_over);
}

void ItemView::end_take_in(bool run_in_progress, const sigc::slot<void>& rest) {
  // The rows appended are announced with their names, written by the take-in's pass; that is
  // part of what they cost.
  const gint64 announcing_started_us = g_get_monotonic_time();
  toolkit_reaches::announce_waiting_appends(pacing_.icon_view().gobj());
  // end_append has already stopped its own clock, so this time is added separately: 12 ms of
  // appending and 3 ms here are reported as 12000 and then 3000 microseconds, before the take-in
  // is declared over.
  pacing_.items_cost_more(g_get_monotonic_time() - announcing_started_us);
  pacing_.take_in_ends(run_in_progress);
  // An empty slot means that nothing is left to do later, and none is handed on.
  if (rest) pacing_.take_in_rest(rest);
}

void ItemView::announce_include_state(int index, bool included) {
  toolkit_reaches::announce_item_include_state(pacing_.icon_view().gobj(), index, included);
}

// Each entry pairs a description with whether it holds now, so a failed assumption about GTK turns
// off its own entry and not the others. With the speed-ups switched off the first nine read false,
// while the last three, which serve assistive technologies, depend only on whether the items can
// be wrapped.
std::vector<ItemView::SpeedUp> ItemView::speed_ups() const {
  const toolkit_reaches::Assumptions& gtk = toolkit_reaches::assumptions();
  const bool on = pacing_.speed_ups_on();
  return {
      {"fixed sizes for the thumbnail and check-box cells; their values given only when seen", on},
      {"the text cell's sizes cached by markup, and measured in one layout of its own",
       on && text_cell.size_cache_used()},
      {"height and width requests answered from the last layout", on},
      {"a layout goes on from the first item whose size the view forgot (the view's private "
       "layout fields are where they are looked for, and a layout carried on puts every item "
       "where GTK's own puts it)",
       on && IconViewLayout::usable()},
      {"a layout reads each row's text where the list store keeps it (a row's values are a list "
       "of nodes its iterator leads to)",
       on && gtk.list_rows_read_in_place},
      {"a pass's row changes held back from the view (its accessible told of rows alone: a "
       "change below a row reaches the accessible and not the view)",
       on && gtk.child_path_reaches_accessible_alone},
      {"many rows appended with the view detached (the accessible announces inserted rows, and "
       "none when given its model again)",
       on && gtk.inserted_rows_announced},
      {"rows appended with the view attached announced to its accessible alone (its own handler "
       "of inserted rows can be held, and rows appended meanwhile leave its items right)",
       on && gtk.appends_announced_alone},
      {"who holds accessible items told by their references (the accessible keeps one reference "
       "to each item it made, and hands the same item out again)",
       on && gtk.items_kept_once},
      {"items tell their include state (the items' state query can be wrapped)",
       gtk.item_states_wrappable},
      {"items read a name and a description of their own (the items' name queries can be "
       "wrapped, and the view reads an item's text again while the name is not given)",
       ItemAccessibles::names_usable()},
      {"items offer a \"toggle\" action (the items' action interface of \"activate\" alone can "
       "be wrapped)",
       ItemAccessibles::toggle_usable()},
  };
}
