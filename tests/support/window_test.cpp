#include "support/window_test.h"

#include <glib/gi18n.h>
#include <glibmm/spawn.h>

#include <cstdio>
#include <cstdlib>

ItemView::SpeedUps& testing_support::window_speed_ups() {
  static ItemView::SpeedUps speed_ups = ItemView::SpeedUps::where_they_hold;
  return speed_ups;
}

std::vector<std::string> RenamerWindowTestAccess::filenames() {
  std::vector<std::string> out;
  for (const auto& row : w.list_store->children())
    out.push_back(row.get_value(w.columns.col_filename));
  return out;
}

std::vector<std::string> RenamerWindowTestAccess::markups() {
  std::vector<std::string> out;
  for (const auto& row : w.list_store->children())
    out.push_back(row.get_value(w.columns.col_markup));
  return out;
}

std::vector<bool> RenamerWindowTestAccess::includes() {
  std::vector<bool> out;
  for (const auto& row : w.list_store->children())
    out.push_back(row.get_value(w.columns.col_include));
  return out;
}

bool RenamerWindowTestAccess::idle() {
  if (w.loading_active || w.total_count != 0) return false;
  {
    std::lock_guard<std::mutex> lock(w.queue_mutex);
    if (!w.loaded_queue.empty()) return false;
  }
  // The button's text in the language the test runs under.
  return w.stop_reload_button.get_label() == _("Reload Folder") && !w.progress_bar.get_visible();
}

void RenamerWindowTestAccess::join_worker() {
  if (!w.worker_thread.joinable()) return;
  // The main loop keeps going until the run's end, as the program's own loop would: the test
  // never relies on the worker not waiting for the loop. The join itself is on this thread,
  // where the window's handlers run, which may stop the worker and start another meanwhile (a
  // change of the screen's scale does); the worker's last act after its flag goes down is to
  // return.
  const auto ended = [this] { return !w.loading_active; };
  if (!testing_support::run_until(ended, std::chrono::seconds(120))) {
    ADD_FAILURE() << "the worker did not end within 120 s; asking it to stop";
    w.stop_requested = true;
    if (!testing_support::run_until(ended, std::chrono::seconds(60))) {
      std::fprintf(stderr, "the worker does not end even when asked to stop\n");
      std::abort();
    }
  }
  if (w.worker_thread.joinable()) w.worker_thread.join();
}

void RenamerWindowTestAccess::wait_for_load() {
  // Until a new worker has begun, the window still reads idle from before: wait for the
  // worker itself first.
  join_worker();
  // The worker's final emission may still be on its way when the flags already read idle.
  EXPECT_TRUE(testing_support::run_until([this] { return idle(); }));
  testing_support::drain_events();
  wait_for_view_painted();
}

void RenamerWindowTestAccess::wait_for_view_painted() {
  if (!w.icon_view.get_mapped()) return;
  // Rows below the screen that a pass left for later are written in idle calls, and the view
  // is laid out again after them where their sizes change.
  EXPECT_TRUE(testing_support::run_until([this] { return w.preview_rows.deferred_rows() == 0; }))
      << "rows left for later are never written";
  testing_support::drain_events();
  bool painted = false;
  sigc::connection watch = w.icon_view.signal_draw().connect(
      [&painted](const Cairo::RefPtr<Cairo::Context>&) {
        painted = true;
        return false;
      },
      false);
  w.icon_view.queue_draw();
  EXPECT_TRUE(testing_support::run_until([&painted] { return painted; }))
      << "the icon view never painted itself";
  watch.disconnect();
  testing_support::drain_events();
}

void RenamerWindowTestAccess::settle() {
  if (w.worker_thread.joinable()) w.worker_thread.join();
  testing_support::drain_events();
  // A take-in deferred while frames were slow waits on a timer of its own; the run's final
  // wake-up takes everything in at once.
  EXPECT_TRUE(testing_support::run_until([this] {
    std::lock_guard<std::mutex> lock(w.queue_mutex);
    return w.loaded_queue.empty();
  }));
  testing_support::drain_events();
}

void RenamerWindowTestAccess::load_and_wait(const std::string& folder) {
  w.start_loading_folder(folder);
  wait_for_load();
}

namespace testing_support {

LoadedItem loaded(const std::filesystem::path& dir, const std::string& name) {
  LoadedItem item;
  item.path = (dir / name).string();
  item.filename = name;
  item.extension = "PNG";
  item.thumbnail = Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, false, 8, 8, 8);
  item.width = item.height = 8;
  return item;
}

std::vector<std::string> combo_rows(Gtk::ComboBoxText& combo) {
  std::vector<std::string> rows;
  for (const auto& row : combo.get_model()->children()) {
    Glib::ustring text;
    row.get_value(0, text);
    rows.push_back(text.raw());
  }
  return rows;
}

bool run_until(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
  auto context = Glib::MainContext::get_default();
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > deadline) return pred();
    if (!context->iteration(false)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

void drain_events() {
  auto context = Glib::MainContext::get_default();
  // pending() polls every source without blocking: a wake-up already written into a
  // dispatcher's pipe, an idle callback or an expired timer all count. The loop is idle
  // once none is left; what a worker has not yet sent is the test's to wait for (join it).
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (context->pending()) {
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "the main loop still had work to do after 60 s";
      return;
    }
    context->iteration(false);
  }
}

void pointer_on(Gtk::Widget& widget, const std::vector<std::string>& actions) {
  int x = 0, y = 0, origin_x = 0, origin_y = 0;
  Gtk::Widget* top = widget.get_toplevel();
  ASSERT_TRUE(widget.translate_coordinates(*top, widget.get_allocated_width() / 2,
                                           widget.get_allocated_height() / 2, x, y));
  top->get_window()->get_origin(origin_x, origin_y);
  std::vector<std::string> argv = {"xdotool", "mousemove", "--sync", std::to_string(origin_x + x),
                                   std::to_string(origin_y + y)};
  argv.insert(argv.end(), actions.begin(), actions.end());
  int status = -1;
  Glib::spawn_sync("", argv, Glib::SPAWN_SEARCH_PATH, {}, nullptr, nullptr, &status);
  ASSERT_EQ(status, 0) << "xdotool failed";
}

}  // namespace testing_support
