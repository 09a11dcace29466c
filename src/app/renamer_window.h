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
#include <unordered_set>
#include <vector>

#include "app/cell_renderer_cached_text.h"
#include "app/cell_renderer_frame.h"
#include "app/item_size_watch.h"
#include "loading/loaded_item.h"
#include "renaming/rename_types.h"

// The one window of the application: owns every widget, the item list, the loading
// worker with its hand-over queue, and the undo history.
class RenamerWindow : public Gtk::Window {
 public:
  // Builds the widget tree with its defaults and connects every signal; runs no handler.
  RenamerWindow();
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
  void on_open_folder_clicked();
  void start_loading_folder(std::string folder);
  void worker_thread_logic(std::vector<std::filesystem::path> files, int thumb_size,
                           bool update_only);
  void on_worker_notification();
  // Asks the running worker, if any, to stop and waits until it has ended.
  void stop_worker();
  // Starts the worker on files; the previous one has been stopped with stop_worker.
  void start_worker(std::vector<std::filesystem::path> files, int thumb_size, bool update_only);
  // Wakes the UI thread unless a wake-up is already pending (worker thread).
  void notify_ui();
  void on_stop_reload_clicked();
  void on_size_changed();
  void on_sort_changed();
  void update_preview();
  void on_mode_changed();
  void on_cell_toggled(const Glib::ustring& path);
  void on_rename_execute();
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
  Gtk::IconView icon_view;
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
  std::thread worker_thread;
  std::atomic<bool> stop_requested{false};
  std::atomic<bool> loading_active{false};
  std::atomic<int> total_count{0};
  std::atomic<int> loaded_count{0};
  Glib::Dispatcher dispatcher;
  // A wake-up is on its way to on_worker_notification: set by the worker as it emits, cleared
  // by the notification before it drains the queue.
  std::atomic<bool> notification_pending{false};
  std::mutex queue_mutex;
  std::deque<LoadedItem> loaded_queue;
  std::stack<UndoStep, std::deque<UndoStep>> undo_stack;

  // Handler bookkeeping (UI thread only).
  unsigned preview_pass_count = 0;  // full preview passes run so far
  // Queues one refresh of the proposed names after a manual move has removed the dragged row.
  void on_row_deleted(const Gtk::TreeModel::Path& path);
  // Runs the queued refresh of on_row_deleted.
  void refresh_after_move();
  bool move_refresh_pending = false;  // a refresh_after_move idle call is queued
  // Loading bookkeeping.
  bool intake_in_progress = false;         // the intake is appending rows; one preview pass follows
  unsigned worker_notification_count = 0;  // worker notifications handled so far (UI thread)
  // Called by the worker thread as it begins file i; set by tests only, never while a worker runs.
  std::function<void(std::size_t)> worker_file_started;
  // Called by the worker thread before each stop check inside file i, the n-th of the file
  // (n from 1, one per piece fed to the decoder after the first); set by tests only.
  std::function<void(std::size_t, std::size_t)> worker_chunk_fed;
  // Size upkeep of many rows (UI thread only).
  // Takes every queued item into the list and shows the progress: the body of a notification.
  void take_in_loaded_items();
  // Fixes the sizes of the thumbnail and check-box cells from a sample measurement, so the
  // icon view need not measure them item by item; the thumbnail cell fits the largest image.
  void refresh_fixed_cell_sizes();
  // Widens the thumbnail cell's fixed size when image is larger than any row held so far.
  void note_thumbnail_size(const Glib::RefPtr<Gdk::Pixbuf>& image);
  // Takes the largest thumbnail again from every row, for when images may have got smaller.
  void rescan_thumbnail_sizes();
  // Starts timing the frames of the realized window, so the intake knows what a layout costs.
  void on_window_realized();
  // Stops timing frames before the window's frame clock goes.
  void on_window_unrealized();
  int largest_thumb_width = 0;           // widest thumbnail among the rows, 0 for none
  int largest_thumb_height = 0;          // tallest thumbnail among the rows, 0 for none
  gint64 frame_started_us = 0;           // monotonic time the current frame began painting
  gint64 frame_cost_us = 0;              // cost of the last frame (layout and paint)
  gint64 last_intake_us = 0;             // monotonic time the queue was last taken in
  sigc::connection intake_timer;         // a deferred take-in while frames are slow
  GdkFrameClock* timed_clock = nullptr;  // the frame clock being timed, while realized
  gulong frame_begin_id = 0;             // its before-paint handler
  gulong frame_end_id = 0;               // its after-paint handler
  // Keeps the id of the icon view's own row-changed handler on list_store, or 0 when it
  // cannot be told apart from other handlers; called once, right after the view gets its model.
  void find_view_row_changed_handler();
  gulong view_row_changed_id = 0;
  // Tells whether a preview pass left every item's size as it was, so a redraw does.
  ItemSizeWatch item_size_watch{
      icon_view, text_renderer,
      columns.col_markup.index()};  // held back during a preview pass, which queues one relayout
  gint64 take_in_cost_us = 0;       // how long the last take-in of the queue held the main loop
  bool idle_names_current = false;  // an idle take-in has refreshed the names, nothing came since
};
