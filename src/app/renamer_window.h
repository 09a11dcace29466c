#pragma once

#include <glibmm/dispatcher.h>
#include <gtkmm/adjustment.h>
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/cellrenderertext.h>
#include <gtkmm/cellrenderertoggle.h>
#include <gtkmm/comboboxtext.h>
#include <gtkmm/entry.h>
#include <gtkmm/frame.h>
#include <gtkmm/iconview.h>
#include <gtkmm/liststore.h>
#include <gtkmm/progressbar.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/spinbutton.h>
#include <gtkmm/stack.h>
#include <gtkmm/statusbar.h>
#include <gtkmm/window.h>

#include <atomic>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <stack>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "app/cell_renderer_frame.h"
#include "app/scroll_anchor.h"
#include "app/steady_button.h"
#include "itemview/cell_renderer_cached_text.h"
#include "itemview/item_view.h"
#include "loading/loaded_item.h"
#include "ordering/row_compare.h"
#include "renaming/preview_markup.h"
#include "renaming/preview_rows.h"
#include "renaming/rename_batch.h"
#include "renaming/rename_types.h"
#include "renaming/repeat_click.h"

// The one window of the application: owns every widget, the item list, the loading
// worker with its hand-over queue, and the undo history.
class RenamerWindow : public Gtk::Window {
 public:
  // Builds the widget tree with its defaults and connects every signal; runs no handler.
  RenamerWindow();
  // The same, with the icon view's speed-ups as given: none leaves it to GTK's own ways.
  explicit RenamerWindow(ItemView::SpeedUps speed_ups);
  // Stops and joins the loading worker before any member is destroyed.
  ~RenamerWindow() override;

  // Column record of the item list: declared in one order, registered in another.
  class ModelColumns : public Gtk::TreeModelColumnRecord {
   public:
    // Registers the seven columns; the registration order fixes each column's store index.
    ModelColumns();
    ~ModelColumns() override;

    Gtk::TreeModelColumn<std::string> col_path;
    Gtk::TreeModelColumn<std::string> col_filename;
    Gtk::TreeModelColumn<std::string> col_markup;
    Gtk::TreeModelColumn<std::string> col_info;
    Gtk::TreeModelColumn<Glib::RefPtr<Gdk::Pixbuf>> col_thumbnail;
    Gtk::TreeModelColumn<bool> col_include;
    Gtk::TreeModelColumn<long long> col_mtime;
  };

 protected:
  // Opens the folder of the first dropped URI.
  void on_drag_data_received(const Glib::RefPtr<Gdk::DragContext>& context, int x, int y,
                             const Gtk::SelectionData& selection_data, guint info,
                             guint time) override;

 private:
  friend struct RenamerWindowTestAccess;

  // Handlers and steps, each defined in its subsystem's folder.
  // Asks for a folder with the chooser and loads the one chosen.
  void on_open_folder_clicked();
  // Puts the drop highlight the toolkit gives the window (while a drag it would take is over
  // it) on the item area, where it shows; the window itself is covered by its children.
  void on_window_state_flags_changed(Gtk::StateFlags previous);
  // Makes folder current, clears the list and starts a worker on its image files.
  void start_loading_folder(std::string folder);
  // The worker: thumbnails (and for a load, facts) of files queued one by one (worker thread).
  // thumb_size is the side of the box in the image's own pixels (the screen's device pixels).
  void worker_thread_logic(std::vector<std::filesystem::path> files, int thumb_size,
                           bool update_only);
  // Takes the queued items into the list, now or paced (dispatcher).
  void on_worker_notification();
  // Asks the running worker, if any, to stop and waits until it has ended.
  void stop_worker();
  // Makes every item as wide as a framed thumbnail of thumb_size: the item width, and the text
  // wrapped within the frame's width.
  void set_item_width(int thumb_size);
  // Starts the worker on files with thumbnails fitted into box logical pixels, made for the
  // icon view's scale factor (box times the scale is the box the decoders see); the previous
  // worker has been stopped with stop_worker.
  void start_worker(std::vector<std::filesystem::path> files, int box, bool update_only);
  // Stops the running worker and starts one that makes every row's thumbnail again, fitted
  // into box logical pixels at the icon view's scale factor.
  void update_thumbnails(int box);
  // Wakes the UI thread unless a wake-up is already pending (worker thread).
  void notify_ui();
  // Stops the running load, or loads the current folder again.
  void on_stop_reload_clicked();
  // Sets the zoom's item width and makes the rows' thumbnails again at its size.
  void on_size_changed();
  // The icon view went to a screen of another scale factor: makes the rows' thumbnails again
  // for it, as a change of zoom does.
  void on_scale_factor_changed();
  // Applies the chosen sort mode to the store and the view; refreshes the names when idle.
  void on_sort_changed();
  // Writes every row's proposed name, by the naming rule in the list's order.
  void update_preview();
  // Reads the number typed into start_spin as the preview does; INPUT_ERROR for anything else.
  int on_start_input(double* value);
  // Refreshes the names when the number start_spin shows is not the one they number from.
  void on_start_changed();
  // Shows the chosen mode's page and refreshes the names.
  void on_mode_changed();
  // Space or Enter on the item the keyboard is on flips its include box.
  bool on_view_key_pressed(GdkEventKey* event);
  // Writes the names again in the colours of the view's new style, when they change with it.
  void on_view_style_updated();
  // Flips the include box of the row at path and refreshes the names.
  void on_cell_toggled(const Glib::ustring& path);
  // Renames the included files as previewed, records the batch for undo and reloads.
  void on_rename_execute();
  // Takes back the last recorded batch and reloads.
  void on_undo_clicked();

  // Members in construction order.
  Gtk::Box main_box;
  Gtk::Box toolbar_box;
  Gtk::Box rename_box;
  Gtk::Box pattern_page;
  Gtk::Box replace_page;
  Gtk::Frame rename_frame;
  Gtk::Button open_button;
  Gtk::Button apply_button;
  Gtk::Button undo_button;
  Gtk::Button stop_reload_button;
  Gtk::Entry pattern_entry;
  Gtk::Entry find_entry;
  Gtk::Entry replace_entry;
  Gtk::ComboBoxText zoom_combo;
  Gtk::ComboBoxText sort_combo;
  Gtk::ComboBoxText mode_combo;
  Gtk::SpinButton start_spin;
  Glib::RefPtr<Gtk::Adjustment> start_adjustment;
  Gtk::Stack mode_stack;
  Gtk::ScrolledWindow scroller;
  ItemIconView icon_view;
  Gtk::ProgressBar progress_bar;
  Gtk::Statusbar status_bar;
  CellRendererFrame thumb_renderer;
  CellRendererCachedText text_renderer;
  Gtk::CellRendererToggle toggle_renderer;
  ModelColumns columns;
  Glib::RefPtr<Gtk::ListStore> list_store;
  std::string current_folder;
  // Every entry name the last listing of current_folder found, listed or not: names a
  // rename must not take (UI thread only).
  std::unordered_set<std::string> folder_entry_names;
  // Whether current_folder looks names up without regard to case; folder_entry_names then holds
  // the names case-folded, as the folder compares them (UI thread only).
  bool folder_folds_case = false;
  // The identity of each listed file as the worker read it, by path: Apply leaves alone a file
  // that has been replaced under its name since (UI thread only).
  std::unordered_map<std::string, FileIdentity> row_identity;
  // What Apply and Undo run with: the defaults; a test sets its seams here.
  BatchOptions rename_options;
  std::thread worker_thread;
  std::atomic<bool> stop_requested{false};
  std::atomic<bool> loading_active{false};
  // The scale factor the last worker started was asked to make thumbnails for.
  int thumbnail_scale = 1;
  std::atomic<int> total_count{0};
  std::atomic<int> loaded_count{0};
  Glib::Dispatcher dispatcher;
  // A wake-up is on its way to on_worker_notification: set by the worker as it emits, cleared
  // by the notification before it drains the queue.
  std::atomic<bool> notification_pending{false};
  std::mutex queue_mutex;
  std::deque<LoadedItem> loaded_queue;
  std::stack<UndoStep, std::deque<UndoStep>> undo_stack;
  // The second click of a double-click on Apply or Undo repeats the first request.
  RepeatClick apply_clicks;
  RepeatClick undo_clicks;
  // The desktop's double-click time, in milliseconds.
  int double_click_time();

  // Handler bookkeeping (UI thread only).
  unsigned preview_pass_count = 0;  // full preview passes run so far
  int previewed_start = 1;          // the start number the last preview pass numbered from
  // The colours the rows' markup was last written in, for the view's background then.
  PreviewPalette preview_palette = light_preview_palette();
  bool taking_down = false;  // the destructor has begun: no pass runs any more
  // The rows' values as the preview passes last read and wrote them (follows list_store).
  PreviewRows preview_rows;
  // Queues one refresh of the proposed names after a manual move has removed the dragged row.
  void on_row_deleted(const Gtk::TreeModel::Path& path);
  // Runs the queued refresh of on_row_deleted.
  void refresh_after_move();
  bool move_refresh_pending = false;  // a refresh_after_move idle call is queued
  // Puts the store and the view in mode's order (sort function and column, selection mode,
  // reorderability) and queues one idle refresh of the proposed names.
  void apply_sort_mode(SortMode mode);
  // Applies the mode sort_combo shows when it is not the one in force: called as the first
  // rows of a load are taken in, so a mode chosen while the list was empty orders them.
  void follow_sort_combo();
  // The mode whose order the store keeps: by name until another is applied, since rows are
  // appended in natural name order.
  SortMode sort_mode_in_force = SortMode::by_name;
  // Loading bookkeeping.
  unsigned worker_notification_count = 0;  // worker notifications handled so far (UI thread)
  // Called by the worker thread as it begins file i; set by tests only, never while a worker runs.
  std::function<void(std::size_t)> worker_file_started;
  // Called by the decoder thread of file i before each stop check inside it, the n-th of the
  // file (n from 1); set by tests only.
  std::function<void(std::size_t, std::size_t)> worker_chunk_fed;
  // Decoder threads of each run; 0 (the default) for one per core. Set by tests and
  // benchmarks only, never while a worker runs.
  std::size_t decoder_count = 0;
  // Takes every queued item into the list and shows the progress: the body of a notification.
  void take_in_loaded_items();
  // Upkeep of the icon view over a long list: its cells' values and sizes, relayouts per pass,
  // the intake's pace and its accessible items.
  ItemView item_view;
  // stop_reload_button says "Stop Loading" while a load runs: the toolbar must not shift at
  // every start and end.
  SteadyButtonWidth stop_reload_width;
  // A change of zoom keeps the first item in view in view.
  ScrollAnchor zoom_anchor{icon_view, scroller};
};
