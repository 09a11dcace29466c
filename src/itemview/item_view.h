#pragma once

#include <gdkmm/pixbuf.h>
#include <gtkmm/cellarea.h>
#include <gtkmm/cellrendererpixbuf.h>
#include <gtkmm/cellrenderertoggle.h>
#include <gtkmm/iconview.h>
#include <gtkmm/liststore.h>
#include <gtkmm/window.h>
#include <sigc++/sigc++.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "itemview/cell_renderer_cached_text.h"
#include "itemview/icon_view_pacing.h"
#include "itemview/item_accessibles.h"
#include "itemview/item_cell_feed.h"
#include "itemview/item_icon_view.h"

// The one door to an icon view's upkeep over a long list: its cells get their rows' values, its
// cell sizes are fixed where they look alike, its passes over many rows end in at most one
// relayout, loaded rows come in at a pace its frames can follow, and its accessible items stay
// current. The owner tells it what happens in a few verbs; it never changes what the list holds.
class ItemView {
 public:
  // Which speed-ups an item view uses: those whose assumptions about GTK hold where it runs,
  // or none at all (the view then does everything GTK's own way, only slower).
  enum class SpeedUps { where_they_hold, none };
  // One speed-up and whether it is on.
  struct SpeedUp {
    const char* name;  // what it does, and what it assumes of GTK
    bool on;
  };

  // Keeps view, whose thumbnail, check-box and text cells these are.
  ItemView(ItemIconView& view, Gtk::CellRendererPixbuf& thumb_cell,
           Gtk::CellRendererToggle& check_cell, CellRendererCachedText& text_cell,
           SpeedUps speed_ups = SpeedUps::where_they_hold);
  ItemView(const ItemView&) = delete;
  ItemView& operator=(const ItemView&) = delete;

  // Wiring, once, from the owner's constructor: the view shows store from now on, through a
  // model of the item view's own, its cells show the three columns, and each item tells
  // assistive technology whether its include_column is true.
  void attach(const Glib::RefPtr<Gtk::ListStore>& store,
              const Gtk::TreeModelColumn<Glib::RefPtr<Gdk::Pixbuf>>& thumbnail_column,
              int include_column, int markup_column);
  // Times every frame of window while it is realized: frames pace the intake.
  void time_frames_of(Gtk::Window& window) { pacing_.time_frames_of(window); }

  // Intake of loaded rows.
  // A worker notification arrived: runs take_in now or once later, when the view can show it.
  void worker_notified(bool run_in_progress, const sigc::slot<void>& take_in) {
    pacing_.worker_notified(run_in_progress, take_in);
  }
  // Whether the decoders of the run share the UI thread's processors.
  void share_processors(bool shared) { pacing_.share_processors(shared); }
  // A take-in begins (list_empty for the first of a load); returns how many queued items it
  // should take at most.
  std::size_t begin_take_in(bool list_empty);
  // The take-in is about to put items into the list, new_rows of them new rows.
  void begin_append(std::size_t new_rows);
  // One thumbnail taken in, for a new row or an update.
  void thumbnail_arrived(const Glib::RefPtr<Gdk::Pixbuf>& image) {
    pacing_.thumbnail_arrived(image);
  }
  // The take-in's items are in the list; run_over when the run has ended and none is left.
  void end_append(std::size_t items, bool run_over);
  // True between begin_take_in and end_append: insertions then run no names pass each.
  bool rows_arriving() const { return pacing_.rows_arriving(); }
  // Whether this take-in must refresh the names (rows appended, or the end of a run).
  bool names_due(bool appended, bool run_in_progress) const {
    return pacing_.names_due(appended, run_in_progress);
  }
  // The take-in, its names pass included, is over; rest, when given, takes in the items still
  // queued once the main loop has drawn and handled its events.
  void end_take_in(bool run_in_progress, const sigc::slot<void>& rest = sigc::slot<void>());

  // Passes that write rows.
  // A pass is about to write rows.
  void begin_pass() { pacing_.pass_starts(); }
  // Row index is about to show new_markup instead of old_markup.
  void rewrite(int index, const std::string& old_markup, const std::string& new_markup) {
    pacing_.row_rewritten(index, old_markup, new_markup);
  }
  // The first row below the rows on screen: a pass may leave the rows from there on whose markup
  // changes to be written later, through write_unseen (the list's size or more when none).
  std::size_t first_row_below_screen() const { return pacing_.first_row_below_screen(); }
  // Row index, below the screen, is to show a new markup written later.
  void defer_rewrite(int index) { pacing_.row_deferred(index); }
  // The pass has written its rows: the view is drawn again, or laid out once when sizes change,
  // and the accessible items handed out are told of the names and descriptions that changed.
  // True when it is laid out again (the rows left for later are then best written at once).
  bool end_pass() {
    const bool laid_out_again = pacing_.pass_ends();
    accessibles.pass_ends();
    return laid_out_again;
  }
  // Outside a pass: runs write, which makes row index show new_markup instead of old_markup,
  // hidden from the view. With prove, whether the row is proven to keep its size; when it is
  // not, relayout_from must follow once the rows left are written.
  bool write_unseen(int index, const std::string& old_markup, const std::string& new_markup,
                    const std::function<void()>& write, bool prove) {
    return pacing_.write_unseen(index, old_markup, new_markup, write, prove);
  }
  // Items from index on may have changed size: the view lays them out again soon, once.
  void relayout_from(int index) { pacing_.relayout_from(index); }
  // Runs write, a row change that alters no item's size, and draws the view again.
  void redraw_only(const std::function<void()>& write) { pacing_.redraw_only(write); }
  // Tells assistive technology that the item at index is now included or not.
  void announce_include_state(int index, bool included);

  // Accessible items' names and their toggle action.
  // Wiring, once, from the owner's constructor before any handler of store's row signals that
  // runs a pass: the items read what describe gives them, keeping it with their rows, and
  // offer a "toggle" action (described with description and keybinding) that runs toggle with
  // the item's row number.
  void voice_items(const Glib::RefPtr<Gtk::ListStore>& store, const sigc::slot<void, int>& toggle,
                   const std::string& description, const std::string& keybinding) {
    accessibles.follow(store, toggle, description, keybinding);
  }
  // During a pass: the item at index reads name and description from now on.
  void describe(int index, const std::string& name, const std::string& description) {
    accessibles.describe(index, name, description);
  }

  // The speed-ups and whether each is on.
  std::vector<SpeedUp> speed_ups() const;

  // The upkeep's parts, for tests.
  IconViewPacing& pacing() { return pacing_; }

 private:
  CellRendererCachedText& text_cell;
  IconViewPacing pacing_;
  ItemCellFeed cell_feed;
  ItemAccessibles accessibles;
  bool detached = false;    // the view is without its list while rows are appended
  bool announcing = false;  // rows appended now are announced to the accessible by the view
  gint64 appends_started_us = 0;
  std::size_t rows_before_appends = 0;  // the list's rows when the appends began
};
