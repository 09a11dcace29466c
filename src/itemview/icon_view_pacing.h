#pragma once

#include <gdk/gdk.h>
#include <gdkmm/pixbuf.h>
#include <gtkmm/cellrenderer.h>
#include <gtkmm/cellrendererpixbuf.h>
#include <gtkmm/iconview.h>
#include <gtkmm/liststore.h>
#include <gtkmm/window.h>
#include <sigc++/sigc++.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "itemview/accessible_item_texts.h"
#include "itemview/cell_renderer_cached_text.h"
#include "itemview/item_icon_view.h"
#include "itemview/item_model.h"
#include "itemview/item_size_watch.h"

// Speed upkeep of an icon view over a long list, on the UI thread: fixed sizes for the cells
// that look alike on every item, at most one relayout per preview pass (none when no item
// changes size) instead of one per changed row, and the pace at which loaded rows are taken in
// while frames are slow. The window's handlers
// tell it what happens; it never changes what the list holds.
class IconViewPacing : public sigc::trackable {
 public:
  // Paces view, whose thumbnail, check-box and text cells these are. Without speed_ups the view
  // is left to GTK's own ways: no fixed cell sizes, every row change reaches the view and its
  // accessible, and rows always go in with the view attached; only the intake's pace remains.
  IconViewPacing(ItemIconView& view, Gtk::CellRendererPixbuf& thumb_cell,
                 Gtk::CellRenderer& check_cell, CellRendererCachedText& text_cell,
                 bool speed_ups = true);
  // Cancels a deferred take-in and stops timing frames.
  ~IconViewPacing();
  IconViewPacing(const IconViewPacing&) = delete;
  IconViewPacing& operator=(const IconViewPacing&) = delete;

  // Wiring, once each, from the window's constructor.
  // Gives the view store, through a model of its own in front of it, fixes the cell sizes and
  // follows the view's style and item width from now on. The text cell shows markup_column.
  void attach(const Glib::RefPtr<Gtk::ListStore>& store,
              const Gtk::TreeModelColumn<Glib::RefPtr<Gdk::Pixbuf>>& thumbnail_column,
              int markup_column);
  // Times every frame of window while it is realized.
  void time_frames_of(Gtk::Window& window);

  // Intake of loaded rows.
  // A worker notification arrived: runs take_in now, or once later: after the frame that shows
  // the rows taken in last (once the events and timers that waited for that frame have run), or
  // while a run is in progress and frames are slow (see intake_wait_us).
  void worker_notified(bool run_in_progress, const sigc::slot<void>& take_in);
  // A take-in of the queue begins; a deferred one is no longer needed. An empty list (a new
  // load) starts the largest thumbnail afresh.
  void take_in_starts(bool list_empty);
  // One thumbnail taken in, for a new row or an update: widens the fixed cell when needed.
  void thumbnail_arrived(const Glib::RefPtr<Gdk::Pixbuf>& image);
  // True between take_in_starts and rows_taken_in: insertions then run no preview pass each.
  bool rows_arriving() const { return arriving; }
  // The take-in's rows are in. At the end of a run (run_over) the thumbnails may all have got
  // smaller (a zoom out), so the largest is taken again from every row.
  void rows_taken_in(bool run_over);
  // Whether this take-in must refresh the names: always when rows were appended; once at the
  // end of a run, not again for the notifications still pending after it.
  bool names_due(bool appended, bool run_in_progress) const {
    return run_in_progress ? appended : appended || !idle_names_current;
  }
  // The take-in, its names pass included, is over: its cost paces the next ones. Without a run
  // in progress the names are current from now on, until the next run.
  void take_in_ends(bool run_in_progress);
  // How many queued items the next take-in takes, at most (see items_per_take_in and
  // new_texts_per_frame).
  std::size_t take_in_limit() const {
    return std::min(items_per_take_in(insert_cost_us, inserted_items, frame_cost_us,
                                      inserted_behind, store ? store->children().size() : 0),
                    new_texts_per_frame(text_cell.new_text_cost_us(), frame_cost_us));
  }
  // The last take-in put items into the list in cost_us, behind rows_before rows of the view
  // (0 when the view was detached from the list).
  void items_inserted(std::size_t items, gint64 cost_us, std::size_t rows_before = 0);
  // The last take-in's items cost cost_us more, spent after they went in (announcing them).
  void items_cost_more(gint64 cost_us) {
    if (inserted_items > 0) insert_cost_us += cost_us;
  }
  // A take-in is about to append rows new rows. GtkIconView walks its whole item list for every
  // row inserted, so many rows appended one by one cost rows times the list; with the view
  // detached from the list they cost nothing, and the view reads the list once when it gets it
  // back. True when the view has been detached; reattach must follow the insertions. The view
  // stays attached while it shows a selection or an assistive technology holds its items (both
  // would be lost).
  bool detach_for_appending(std::size_t rows);
  // Gives the view its list back after detach_for_appending, with the cursor it had if that was
  // on screen, and announces each row inserted meanwhile to its accessible, as the view would
  // have (an assistive technology asks for the items of the rows it hears of).
  void reattach();
  // Whether appends may go in with the view detached: the accessible's announcements of rows
  // can be made up for, and who holds its items can be told.
  bool detached_appends() const;
  // Whether a pass may hold its row changes back from the view: its accessible can be told of
  // rows alone, or has handed out no item.
  bool held_passes() const;
  // Items are still queued after a take-in: take_in runs again once the main loop has drawn and
  // handled its events.
  void take_in_rest(const sigc::slot<void>& take_in);

  // Preview passes.
  // A pass is about to write rows: the view's model holds their changes back from the view.
  void pass_starts();
  // Row index is about to show new_markup instead of old_markup.
  void row_rewritten(int index, const std::string& old_markup, const std::string& new_markup);
  // The first row of the list below the rows on screen, from which on a pass may leave rows
  // whose markup changes to be written later (their size then proven alone, see write_unseen):
  // none (the list's size) unless the view's layout is current and its changes are held back.
  std::size_t first_row_below_screen() const;
  // Row index, below the screen, is to show a new markup written later.
  void row_deferred(int index);
  // The pass has written its rows: the model lets changes through again. When every item keeps
  // its size the view is only drawn again; otherwise the first change alone is passed on to the
  // view, which then measures every item afresh once. True when it will.
  bool pass_ends();
  // Outside a pass: runs write, which makes row index show new_markup instead of old_markup,
  // hidden from the view. With prove, true when the row keeps its size; false when it may not
  // (then relayout_from must follow, once the rows are written).
  bool write_unseen(int index, const std::string& old_markup, const std::string& new_markup,
                    const std::function<void()>& write, bool prove);
  // Items from index on may have changed size: the view lays them out again soon, once.
  void relayout_from(int index);
  // Runs write, a row change that alters no item's size, hidden from the view, and draws the
  // view again.
  void redraw_only(const std::function<void()>& write);

  // A frame took cost_us to lay out and paint (the frame clock reports each one).
  void frame_painted(gint64 cost_us) { frame_cost_us = cost_us; }
  // The view paced, and the model it shows.
  ItemIconView& icon_view() { return view; }
  ItemModel* model() { return item_model ? &*item_model : nullptr; }
  // Whether the speed-ups are on at all.
  bool speed_ups_on() const { return speed_ups; }
  // Cost of the last frame painted, 0 before the first.
  gint64 last_frame_cost_us() const { return frame_cost_us; }

  // Whether the UI thread shares its processors with the decoders of the run: then whatever
  // this thread spends on frames during the run is taken from the decoders.
  void share_processors(bool shared) { processors_shared = shared; }
  // How long a take-in should wait, 0 for at once. While a run is in progress and a frame plus
  // a take-in cost more than a smooth frame, take-ins are spaced by a few such costs (at most a
  // second), so the main loop spends most of its time on events and drawing. With processors
  // shared they are spaced so even when frames are smooth: a frame for every few rows would
  // keep a processor busy that the decoders need.
  static gint64 intake_wait_us(bool run_in_progress, bool processors_shared, gint64 frame_cost_us,
                               gint64 take_in_cost_us, gint64 since_last_take_in_us);
  // How many queued items one take-in should put into the list, when the last one put
  // last_items in last_cost_us and the last frame cost frame_cost_us: as many as fit in a
  // budget at that cost per item (never fewer than a few dozen); the budget is 150 ms, or one
  // frame's cost when frames are slower, since every take-in is followed by a relayout that
  // costs that much anyway. Unbounded before anything was measured. Each inserted row costs more
  // the longer the list is when an assistive technology holds an item for every row (the icon
  // view's accessible then walks all its items for each insertion), so without a bound one take-in
  // of thousands of rows holds the main loop for seconds.
  // When the last items went in behind rows_before rows with the view attached, the cost per
  // row is taken to grow with the rows before it (the view and its accessible walk their items
  // for each), and the share is what fits from rows_now rows on in 100 ms, whatever the frames
  // cost: the forecast, the pass and the accessibility events of the rows need the room.
  static std::size_t items_per_take_in(gint64 last_cost_us, std::size_t last_items,
                                       gint64 frame_cost_us, std::size_t rows_before = 0,
                                       std::size_t rows_now = 0);
  // How many new rows one take-in should bring, when measuring a text not seen before costs
  // text_cost_us and the last frame cost frame_cost_us: the frame after the take-in measures
  // the text of every new row on top of laying out the whole list, so the new rows get a
  // budget of 60 ms, however slow the frames are (a long list's relayout is the longest stall
  // of a load, and what the new texts add to it is what it could be spared), never fewer than
  // a few dozen rows. Unbounded before anything was measured.
  static std::size_t new_texts_per_frame(gint64 text_cost_us, gint64 frame_cost_us);

 private:
  // Measures the check-box cell, and the thumbnail cell with a blank image of the largest size.
  void fix_cell_sizes();
  // Takes the largest thumbnail again from every row.
  void rescan_thumbnails();
  // Makes the view measure its items from index on at its next layout: those before keep their
  // sizes where the view can carry its layout on; otherwise one row change shown to the view
  // makes it forget every item's (every other listener on the store has seen the rows' changes).
  void relayout_view_from(int index);
  // Runs take_in once the next frame is painted, or after a while if none is.
  void take_in_after_frame(const sigc::slot<void>& take_in);
  void run_take_in_after_frame();
  void start_timing();
  void stop_timing();
  static void on_before_paint(GdkFrameClock* clock, gpointer self);
  static void on_after_paint(GdkFrameClock* clock, gpointer self);

  ItemIconView& view;
  Gtk::CellRendererPixbuf& thumb_cell;
  Gtk::CellRenderer& check_cell;
  CellRendererCachedText& text_cell;
  const bool speed_ups;
  std::optional<ItemSizeWatch> size_watch;  // made by attach, which knows the markup column
  std::optional<ItemModel> item_model;      // the view's model in front of store, from attach
  std::optional<AccessibleItemTexts> accessible_texts;  // the accessible items' texts after a pass
  Glib::RefPtr<Gtk::ListStore> store;
  Gtk::TreeModelColumn<Glib::RefPtr<Gdk::Pixbuf>> thumbnail_column;
  Gtk::Window* timed_window = nullptr;

  int largest_width = 0;   // widest thumbnail among the rows, 0 for none
  int largest_height = 0;  // tallest thumbnail among the rows, 0 for none

  bool detached = false;               // the view is without its model while rows are appended
  GtkTreePath* kept_cursor = nullptr;  // the cursor to put back on reattach, or null
  GtkCellRenderer* kept_cursor_cell = nullptr;
  gulong detached_insert_id = 0;      // notes the rows inserted while detached
  std::vector<int> detached_inserts;  // their positions as each went in
  bool holding_view = false;          // a pass holds the row changes back from the view now
  std::size_t first_changed = 0;      // smallest row index the pass rewrote
  bool any_changed = false;           // the pass rewrote a row
  bool layout_due = false;            // the view lays out again at its next frame
  sigc::connection late_relayout;     // relayout_from's call, while due
  int late_relayout_from = 0;

  GdkFrameClock* timed_clock = nullptr;  // the frame clock being timed, while realized
  gulong before_paint_id = 0;
  gulong after_paint_id = 0;
  gint64 frame_started_us = 0;  // monotonic time the current frame began painting
  gint64 frame_cost_us = 0;     // cost of the last frame (layout and paint)
  bool processors_shared = false;

  sigc::connection deferred_take_in;  // a take-in waiting while frames are slow
  sigc::slot<void> after_frame;       // the take-in waiting for the next frame, if any
  gint64 last_take_in_us = 0;         // monotonic time the last take-in began
  gint64 take_in_cost_us = 0;         // how long the last take-in held the main loop
  gint64 insert_cost_us = 0;          // how long the last take-in's insertions took
  std::size_t inserted_items = 0;     // how many items it inserted, 0 before the first
  std::size_t inserted_behind = 0;    // the rows before them in the attached view, or 0
  bool arriving = false;              // a take-in is inserting rows
  bool frame_due = false;             // rows were taken in since the last frame was painted
  bool just_painted = false;          // a frame is out, and the loop has not had its turn since
  sigc::connection after_paint_turn;  // the loop's first turn after the frame
  bool idle_names_current = false;    // after a run, the names were refreshed and nothing came
};
