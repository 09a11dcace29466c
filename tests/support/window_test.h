#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "app/renamer_window.h"
#include "support/test_files.h"

// Reaches the window's private members and handlers, for window tests only.
struct RenamerWindowTestAccess {
  explicit RenamerWindowTestAccess(RenamerWindow& window) : w(window) {}
  RenamerWindow& w;

  // Widgets and state.
  Gtk::Box& main_box() { return w.main_box; }
  Gtk::Box& toolbar_box() { return w.toolbar_box; }
  Gtk::Box& rename_box() { return w.rename_box; }
  Gtk::Box& pattern_page() { return w.pattern_page; }
  Gtk::Box& replace_page() { return w.replace_page; }
  Gtk::Frame& rename_frame() { return w.rename_frame; }
  Gtk::Button& open_button() { return w.open_button; }
  Gtk::Button& apply_button() { return w.apply_button; }
  Gtk::Button& undo_button() { return w.undo_button; }
  Gtk::Button& stop_reload_button() { return w.stop_reload_button; }
  Gtk::Entry& pattern_entry() { return w.pattern_entry; }
  Gtk::Entry& find_entry() { return w.find_entry; }
  Gtk::Entry& replace_entry() { return w.replace_entry; }
  Gtk::ComboBoxText& zoom_combo() { return w.zoom_combo; }
  Gtk::ComboBoxText& sort_combo() { return w.sort_combo; }
  Gtk::ComboBoxText& mode_combo() { return w.mode_combo; }
  Gtk::SpinButton& start_spin() { return w.start_spin; }
  Glib::RefPtr<Gtk::Adjustment>& start_adjustment() { return w.start_adjustment; }
  Gtk::Stack& mode_stack() { return w.mode_stack; }
  Gtk::ScrolledWindow& scroller() { return w.scroller; }
  ItemIconView& icon_view() { return w.icon_view; }
  Gtk::ProgressBar& progress_bar() { return w.progress_bar; }
  Gtk::Statusbar& status_bar() { return w.status_bar; }
  CellRendererFrame& thumb_renderer() { return w.thumb_renderer; }
  Gtk::CellRendererText& text_renderer() { return w.text_renderer; }
  Gtk::CellRendererToggle& toggle_renderer() { return w.toggle_renderer; }
  RenamerWindow::ModelColumns& columns() { return w.columns; }
  Glib::RefPtr<Gtk::ListStore>& list_store() { return w.list_store; }
  std::string& current_folder() { return w.current_folder; }
  std::thread& worker_thread() { return w.worker_thread; }
  std::atomic<bool>& stop_requested() { return w.stop_requested; }
  std::atomic<bool>& loading_active() { return w.loading_active; }
  std::atomic<int>& total_count() { return w.total_count; }
  std::atomic<int>& loaded_count() { return w.loaded_count; }
  std::mutex& queue_mutex() { return w.queue_mutex; }
  std::deque<LoadedItem>& loaded_queue() { return w.loaded_queue; }
  std::stack<UndoStep, std::deque<UndoStep>>& undo_stack() { return w.undo_stack; }
  unsigned preview_pass_count() const { return w.preview_pass_count; }
  unsigned worker_notification_count() const { return w.worker_notification_count; }
  std::function<void(std::size_t)>& worker_file_started() { return w.worker_file_started; }
  std::function<void(std::size_t, std::size_t)>& worker_chunk_fed() { return w.worker_chunk_fed; }
  std::size_t& decoder_count() { return w.decoder_count; }
  std::atomic<bool>& notification_pending() { return w.notification_pending; }
  IconViewPacing& pacing() { return w.item_view.pacing(); }
  ItemView& item_view() { return w.item_view; }
  PreviewRows& preview_rows() { return w.preview_rows; }

  // Handlers.
  void on_open_folder_clicked() { w.on_open_folder_clicked(); }
  void start_loading_folder(const std::string& folder) { w.start_loading_folder(folder); }
  void worker_thread_logic(std::vector<std::filesystem::path> files, int thumb_size,
                           bool update_only) {
    w.worker_thread_logic(std::move(files), thumb_size, update_only);
  }
  void on_worker_notification() { w.on_worker_notification(); }
  // The body of a notification, without its pacing: takes the queue in now.
  void take_in_loaded_items() { w.take_in_loaded_items(); }
  void on_stop_reload_clicked() { w.on_stop_reload_clicked(); }
  void update_preview() { w.update_preview(); }
  void on_cell_toggled(const Glib::ustring& path) { w.on_cell_toggled(path); }
  void on_rename_execute() { w.on_rename_execute(); }
  void on_undo_clicked() { w.on_undo_clicked(); }
  BatchOptions& rename_options() { return w.rename_options; }

  // Convenience readers of the store, in row order.
  std::vector<std::string> filenames();
  std::vector<std::string> markups();
  std::vector<bool> includes();
  // True once the window is idle after a load: no run, queue drained, "Reload Folder" shown.
  bool idle();
  // Joins the worker that runs now, if any, while running the main loop.
  void join_worker();
  // Waits for the worker that runs now (a load, a reload after a rename, a zoom update) to
  // end, then runs the main loop until the window has taken in its last notification.
  void wait_for_load();
  // Loads a folder and runs the main loop until the load has ended (and, when the window is
  // shown, until the icon view has painted the result).
  void load_and_wait(const std::string& folder);
  // When the icon view is on screen: has it paint itself once more and runs the main loop until
  // it has. Its layout is current only then (it lays its items out just before it paints), and
  // only then can it be asked where a cell is.
  void wait_for_view_painted();
  // For checks that nothing happened: joins a worker that may have been started, then runs
  // the main loop until it is idle, so whatever that worker sent has been taken in.
  void settle();
};

namespace testing_support {

// An item of a new load for the file name in dir, which need not exist, with a blank 8 × 8
// thumbnail.
LoadedItem loaded(const std::filesystem::path& dir, const std::string& name);

// The speed-ups the windows of this test run are built with (see window_test_main.cpp).
ItemView::SpeedUps& window_speed_ups();
// True when the run's windows do everything GTK's own way.
inline bool speed_ups_off() { return window_speed_ups() == ItemView::SpeedUps::none; }

// Runs the default main context until pred holds or the timeout passes; returns pred().
bool run_until(const std::function<bool()>& pred,
               std::chrono::milliseconds timeout = std::chrono::seconds(60));
// All rows of a text combo, in order.
std::vector<std::string> combo_rows(Gtk::ComboBoxText& combo);
// Moves the pointer to the middle of widget (shown in a toplevel window) and does actions there
// through the X server's test extension, as a person's hand would: xdotool's commands after its
// mousemove, such as {"click", "1"} or {"click", "--repeat", "2", "--delay", "60", "1"}.
void pointer_on(Gtk::Widget& widget, const std::vector<std::string>& actions);
// Runs the default main context until it is idle: no event source is ready any more (every
// wake-up already sent, idle callback and expired timer handled). Never blocks.
void drain_events();

}  // namespace testing_support
