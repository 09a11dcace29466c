#include <filesystem>
#include <mutex>
#include <thread>

#include "loading/file_facts.h"
#include "loading_fixture.h"

namespace fs = std::filesystem;
using testing_support::join_names;
using testing_support::run_until;

namespace {

constexpr long long kSecond = 1000000000LL;

// --- A whole load through the window ---------------------------------------------------

TEST_F(LoadingWindow, LoadsTheImageFilesInNaturalOrderWithTheirFacts) {
  testing_support::write_png(dir / "img10.png", 640, 480, 1);
  testing_support::write_png(dir / "img2.png", 480, 640, 2);
  testing_support::write_jpeg(dir / "photo.JPG", 300, 200, 3);
  testing_support::write_jpeg(dir / "scan.Jpeg", 200, 300, 4);
  testing_support::write_bytes(dir / "broken.jpg", "not an image");
  fs::create_directory(dir / "album.jpg");
  // Real images under names that are not listed.
  for (const char* name : {".png", "photo.jpe", "archive.jpg.bak", "image.tiff", "noext"}) {
    testing_support::write_png(dir / name, 32, 32);
  }
  fs::create_directory(dir / "sub");
  testing_support::write_png(dir / "sub/inner.png", 32, 32);
  testing_support::set_mtime(dir / "img2.png", 1704101400);  // 09:30 01-Jan-2024 UTC

  w.load_and_wait(dir.path());

  const std::vector<std::string> names = {"img2.png", "img10.png", "photo.JPG", "scan.Jpeg"};
  ASSERT_EQ(w.filenames(), names) << "rows: " << join_names(w.filenames());
  std::vector<std::string> expected_paths;
  for (const auto& n : names) expected_paths.push_back(dir / n);
  EXPECT_EQ(paths(), expected_paths);
  EXPECT_EQ(w.includes(), std::vector<bool>(4, true));
  EXPECT_EQ(thumb_sizes(), fitted({{480, 640}, {640, 480}, {300, 200}, {200, 300}}, 220))
      << describe_sizes(thumb_sizes());

  const auto info = infos();
  const char* prefixes[] = {"PNG | 480x640 | ", "PNG | 640x480 | ", "JPG | 300x200 | ",
                            "JPEG | 200x300 | "};
  for (std::size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(names[i]);
    EXPECT_EQ(info[i].rfind(prefixes[i], 0), 0u) << info[i];
  }
  EXPECT_EQ(info[0], "PNG | 480x640 | " + size_text(fs::file_size(dir / "img2.png")) +
                         " | 09:30 01-Jan-2024");

  const long long mtime = w.list_store()->children().begin()->get_value(w.columns().col_mtime);
  EXPECT_GE(mtime, 1704101400 * kSecond);
  EXPECT_LT(mtime, 1704101400 * kSecond + kSecond / 10);

  // The broken file and the folder named album.jpg count toward the progress, without rows.
  EXPECT_EQ(w.loaded_count(), 6);
  EXPECT_EQ(item_width(), 220);
  EXPECT_EQ(w.current_folder(), dir.path());
  EXPECT_TRUE(w.stop_reload_button().get_sensitive());
}

TEST_F(LoadingWindow, ProgressAndButtonFollowTheLoad) {
  const auto names = write_pngs("p", 8);
  w.worker_file_started() = [](std::size_t) {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  };
  w.start_loading_folder(dir.path());
  // The run shows at once, before any file is done: the bar at 0 and the stop, sensitive.
  EXPECT_TRUE(w.stop_reload_button().get_sensitive());
  EXPECT_EQ(w.stop_reload_button().get_label(), "Stop Loading");
  EXPECT_TRUE(w.progress_bar().get_visible());
  EXPECT_EQ(w.progress_bar().get_fraction(), 0.0);

  std::vector<double> fractions;
  bool saw_loading = false;
  ASSERT_TRUE(run_until([&] {
    if (w.progress_bar().get_visible()) {
      fractions.push_back(w.progress_bar().get_fraction());
      saw_loading |= w.stop_reload_button().get_label() == "Stop Loading" &&
                     w.stop_reload_button().get_sensitive();
    }
    return rows() == names.size() && w.idle();
  }));
  finish_run();

  EXPECT_TRUE(saw_loading);
  ASSERT_FALSE(fractions.empty());
  for (std::size_t i = 0; i < fractions.size(); ++i) {
    EXPECT_GE(fractions[i], 0.0);
    EXPECT_LE(fractions[i], 1.0);
    if (i > 0) {
      EXPECT_GE(fractions[i], fractions[i - 1]);
    }
  }
  EXPECT_LT(fractions.front(), 1.0);
  EXPECT_EQ(w.filenames(), names);
  EXPECT_FALSE(w.progress_bar().get_visible());
  EXPECT_EQ(w.stop_reload_button().get_label(), "Reload Folder");
  EXPECT_TRUE(w.stop_reload_button().get_sensitive());
}

TEST_F(LoadingWindow, NewLoadWhileOneRunsShowsOnlyTheNewFolder) {
  write_pngs("old", 20);
  testing_support::TempDir other;
  for (const char* name : {"b.png", "a.png", "c.png"})
    testing_support::write_png(other / name, 40, 30);
  w.worker_file_started() = [](std::size_t) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  };

  w.start_loading_folder(dir.path());
  ASSERT_TRUE(run_until([&] { return rows() >= 2; }));
  w.load_and_wait(other.path());

  EXPECT_EQ(w.filenames(), (std::vector<std::string>{"a.png", "b.png", "c.png"}))
      << "rows: " << join_names(w.filenames());
  EXPECT_EQ(w.current_folder(), other.path());
}

TEST_F(LoadingWindow, MissingFolderEndsIdleAndCanBeReloaded) {
  write_pngs("x", 2);
  w.load_and_wait(dir.path());
  ASSERT_EQ(rows(), 2u);

  const std::string missing = dir / "missing";
  w.load_and_wait(missing);
  EXPECT_EQ(rows(), 0u);
  EXPECT_EQ(w.current_folder(), missing);
  EXPECT_EQ(w.stop_reload_button().get_label(), "Reload Folder");
  EXPECT_TRUE(w.stop_reload_button().get_sensitive());
  EXPECT_FALSE(w.progress_bar().get_visible());
}

TEST_F(LoadingWindow, EmptyFolderStringEndsIdleWithReloadInsensitive) {
  w.load_and_wait("");
  EXPECT_EQ(rows(), 0u);
  EXPECT_EQ(w.current_folder(), "");
  EXPECT_EQ(w.stop_reload_button().get_label(), "Reload Folder");
  EXPECT_FALSE(w.stop_reload_button().get_sensitive());
}

TEST(LoadingWindowLifetime, ClosingTheWindowDuringALoadEndsCleanly) {
  testing_support::TempDir dir;
  for (int i = 0; i < 30; ++i)
    testing_support::write_png(dir / ("f" + std::to_string(i) + ".png"), 64, 48);
  auto window = std::make_unique<RenamerWindow>();
  RenamerWindowTestAccess w(*window);
  w.worker_file_started() = [](std::size_t) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  };
  window->show();
  w.start_loading_folder(dir.path());
  ASSERT_TRUE(run_until([&] { return w.list_store()->children().size() >= 2; }));
  window.reset();  // stops and joins the worker
  // Wake-ups the worker sent before it ended reach no handler.
  testing_support::drain_events();
  SUCCEED();
}

// --- The intake, fed by hand ------------------------------------------------------------

LoadedItem new_item(const std::string& dir, const std::string& name, int width, int height) {
  LoadedItem item;
  item.path = dir + "/" + name;
  item.filename = name;
  item.extension = "PNG";
  item.thumbnail = Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, false, 8, width, height);
  item.width = width * 10;
  item.height = height * 10;
  item.file_size = 1536;
  item.mtime = fs::file_time_type::clock::now();
  return item;
}

LoadedItem update_item(const std::string& path, const std::string& row_path, int width,
                       int height) {
  LoadedItem item;
  item.path = path;
  item.is_update = true;
  item.row_path = Gtk::TreePath(row_path);
  item.thumbnail = Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, false, 8, width, height);
  return item;
}

TEST_F(LoadingWindow, IntakeInsertsRowsWhole) {
  std::vector<std::string> seen_at_insert;
  std::string events;  // I for an insertion, C for a change, in the order they came
  w.list_store()->signal_row_inserted().connect(
      [&](const Gtk::TreeModel::Path&, const Gtk::TreeModel::iterator& it) {
        events += 'I';
        seen_at_insert.push_back(it->get_value(w.columns().col_filename) + "|" +
                                 it->get_value(w.columns().col_info));
      });
  w.list_store()->signal_row_changed().connect(
      [&](const Gtk::TreeModel::Path&, const Gtk::TreeModel::iterator&) { events += 'C'; });

  w.current_folder() = dir.path();
  w.loaded_queue().push_back(new_item(dir.path(), "c.png", 22, 11));
  w.loaded_queue().push_back(new_item(dir.path(), "a.png", 11, 22));
  w.loaded_queue().push_back(new_item(dir.path(), "b.png", 20, 20));
  w.total_count() = 10;
  w.loaded_count() = 4;
  // Taken in at once: while a run is in progress a notification may defer it on a busy machine.
  w.take_in_loaded_items();

  // Queue order, each row complete when it appears, and no later change to it.
  EXPECT_EQ(w.filenames(), (std::vector<std::string>{"c.png", "a.png", "b.png"}));
  ASSERT_EQ(seen_at_insert.size(), 3u);
  EXPECT_EQ(seen_at_insert[0].rfind("c.png|PNG | 220x110 | 1.5 KB | ", 0), 0u) << seen_at_insert[0];
  // Only the preview pass after all the insertions changes rows (their proposed names).
  EXPECT_EQ(events.rfind("III", 0), 0u) << events;
  EXPECT_EQ(events.find('I', 3), std::string::npos) << events;
  EXPECT_EQ(w.includes(), std::vector<bool>(3, true));
  EXPECT_EQ(thumb_sizes(), (std::vector<std::pair<int, int>>{{22, 11}, {11, 22}, {20, 20}}));
  EXPECT_TRUE(w.loaded_queue().empty());
}

// Whether another thread could take queue_mutex right now (the worker, about to queue a file).
bool queue_lock_free(std::mutex& queue_mutex) {
  bool free = false;
  std::thread probe([&] {
    if (queue_mutex.try_lock()) {
      free = true;
      queue_mutex.unlock();
    }
  });
  probe.join();
  return free;
}

TEST_F(LoadingWindow, IntakeLeavesTheQueueFreeWhileItWritesRows) {
  std::vector<bool> free_at_insert;
  std::vector<bool> free_at_change;  // the preview pass writes every row's markup
  w.list_store()->signal_row_inserted().connect(
      [&](const Gtk::TreeModel::Path&, const Gtk::TreeModel::iterator&) {
        free_at_insert.push_back(queue_lock_free(w.queue_mutex()));
      });
  w.list_store()->signal_row_changed().connect(
      [&](const Gtk::TreeModel::Path&, const Gtk::TreeModel::iterator&) {
        free_at_change.push_back(queue_lock_free(w.queue_mutex()));
      });

  w.current_folder() = dir.path();
  w.loaded_queue().push_back(new_item(dir.path(), "a.png", 10, 10));
  w.loaded_queue().push_back(new_item(dir.path(), "b.png", 10, 10));
  w.total_count() = 0;  // the end of a run: the intake also runs the final pass
  w.on_worker_notification();

  EXPECT_EQ(free_at_insert, std::vector<bool>(2, true));
  ASSERT_FALSE(free_at_change.empty());
  EXPECT_EQ(free_at_change, std::vector<bool>(free_at_change.size(), true));
  EXPECT_TRUE(w.loaded_queue().empty());
}

TEST_F(LoadingWindow, IntakeShowsProgressAndRefreshesNamesOncePerNotification) {
  w.current_folder() = dir.path();
  struct Case {
    int total, loaded;
    int queued;
    bool visible;
    const char* label;
    bool sensitive;
    double fraction;
    unsigned passes;
  };
  // Rows taken in or the end of a run give exactly one preview pass each.
  const Case cases[] = {
      {10, 4, 3, true, "Stop Loading", true, 0.4, 1},
      {10, 5, 0, true, "Stop Loading", true, 0.5, 0},   // nothing taken in: no pass
      {10, 12, 1, true, "Stop Loading", true, 1.0, 1},  // capped
      {0, 12, 0, false, "Reload Folder", true, -1, 1},
      {0, 12, 2, false, "Reload Folder", true, -1, 1},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE("total " + std::to_string(c.total) + " loaded " + std::to_string(c.loaded) +
                 " queued " + std::to_string(c.queued));
    for (int i = 0; i < c.queued; ++i) {
      w.loaded_queue().push_back(new_item(dir.path(), "f" + std::to_string(n++) + ".png", 10, 10));
    }
    w.total_count() = c.total;
    w.loaded_count() = c.loaded;
    const unsigned before = w.preview_pass_count();
    // The take-in itself: its pacing may defer a notification during a run on a busy machine.
    w.take_in_loaded_items();
    EXPECT_EQ(w.progress_bar().get_visible(), c.visible);
    EXPECT_EQ(w.stop_reload_button().get_label(), c.label);
    EXPECT_EQ(w.stop_reload_button().get_sensitive(), c.sensitive);
    if (c.fraction >= 0) {
      EXPECT_DOUBLE_EQ(w.progress_bar().get_fraction(), c.fraction);
    }
    EXPECT_EQ(w.preview_pass_count() - before, c.passes);
  }
  EXPECT_EQ(rows(), 6u);

  w.current_folder().clear();
  w.on_worker_notification();
  EXPECT_FALSE(w.stop_reload_button().get_sensitive());
}

TEST_F(LoadingWindow, CostlyInsertionsSplitATakeInAndTheRestFollowsInOrder) {
  w.current_folder() = dir.path();
  w.loaded_queue().push_back(new_item(dir.path(), "f0.png", 10, 10));
  w.total_count() = 100;
  w.take_in_loaded_items();
  ASSERT_EQ(rows(), 1u);
  // The run has ended with 99 items queued; the last take-in's rows are said to have cost a
  // second each: the next take-in inserts only its share and leaves the rest queued.
  std::vector<std::string> names{"f0.png"};
  for (int i = 1; i < 100; ++i) {
    names.push_back("f" + std::to_string(i) + ".png");
    w.loaded_queue().push_back(new_item(dir.path(), names.back(), 10, 10));
  }
  w.total_count() = 0;
  w.pacing().items_inserted(10, 10000000);
  const std::size_t share = w.pacing().take_in_limit();
  ASSERT_LT(share, 99u);
  w.take_in_loaded_items();
  EXPECT_EQ(rows(), 1u + share);
  EXPECT_EQ(w.loaded_queue().size(), 99u - share);
  // Not yet the end of the run for the window: rows are still to come.
  EXPECT_EQ(w.stop_reload_button().get_label(), "Stop Loading");

  // The rest is taken in by the window itself, once the main loop is idle, each item once.
  ASSERT_TRUE(run_until([&] { return rows() == 100u && w.loaded_queue().empty(); }));
  EXPECT_EQ(w.filenames(), names) << "rows: " << join_names(w.filenames());
  EXPECT_FALSE(w.progress_bar().get_visible());
  EXPECT_EQ(w.stop_reload_button().get_label(), "Reload Folder");
}

TEST_F(LoadingWindow, IntakePlacesRowsByTheStoresSortSetting) {
  w.list_store()->set_sort_column(w.columns().col_filename, Gtk::SORT_DESCENDING);
  for (const char* name : {"b.png", "d.png", "a.png", "c.png"}) {
    w.loaded_queue().push_back(new_item(dir.path(), name, 10, 10));
  }
  w.on_worker_notification();
  EXPECT_EQ(w.filenames(), (std::vector<std::string>{"d.png", "c.png", "b.png", "a.png"}))
      << "rows: " << join_names(w.filenames());
}

TEST_F(LoadingWindow, ThumbnailUpdatesFindTheirRowByPath) {
  for (const char* name : {"a.png", "b.png", "c.png", "d.png", "e.png"}) {
    w.loaded_queue().push_back(new_item(dir.path(), name, 10, 10));
  }
  w.on_worker_notification();
  const auto names = w.filenames();

  // Positions that no longer match (rows moved meanwhile), one beyond the end, a file that
  // has no row, and one that still matches.
  w.loaded_queue().push_back(update_item(dir / "c.png", "0", 31, 31));
  w.loaded_queue().push_back(update_item(dir / "e.png", "7", 35, 35));
  w.loaded_queue().push_back(update_item(dir / "gone.png", "1", 99, 99));
  w.loaded_queue().push_back(update_item(dir / "d.png", "3", 34, 34));
  w.on_worker_notification();

  EXPECT_EQ(w.filenames(), names);
  EXPECT_EQ(thumb_sizes(),
            (std::vector<std::pair<int, int>>{{10, 10}, {10, 10}, {31, 31}, {34, 34}, {35, 35}}))
      << describe_sizes(thumb_sizes());
}

// --- The worker, run on the test's thread -------------------------------------------------

TEST_F(LoadingWindow, WorkerSkipsBrokenFilesAndAnnouncesTheEndOnce) {
  std::vector<fs::path> files;
  for (int i = 1; i <= 10; ++i) {
    const std::string name = "f" + std::to_string(i) + (i == 5 ? ".Jpeg" : ".png");
    if (i == 2 || i == 6 || i == 9) {
      testing_support::write_bytes(dir / name, "broken");
    } else if (i == 5) {
      testing_support::write_jpeg(dir / name, 400, 300, 5);
    } else {
      testing_support::write_png(dir / name, 40 + i, 30, static_cast<unsigned>(i));
    }
    files.push_back(dir / name);
  }

  w.worker_thread_logic(files, 100, false);

  EXPECT_FALSE(w.loading_active());
  EXPECT_EQ(w.total_count(), 0);
  EXPECT_EQ(w.loaded_count(), 10);
  ASSERT_EQ(w.loaded_queue().size(), 7u);
  const LoadedItem& jpeg = w.loaded_queue()[3];
  EXPECT_EQ(jpeg.filename, "f5.Jpeg");
  EXPECT_EQ(jpeg.extension, "JPEG");
  EXPECT_EQ(jpeg.width, 400);
  EXPECT_EQ(jpeg.height, 300);
  EXPECT_EQ(jpeg.file_size, fs::file_size(dir / "f5.Jpeg"));
  EXPECT_EQ(jpeg.mtime, fs::last_write_time(dir / "f5.Jpeg"));
  ASSERT_TRUE(jpeg.thumbnail);
  EXPECT_EQ(jpeg.thumbnail->get_width(), 100);
  EXPECT_EQ(jpeg.thumbnail->get_height(), 75);
  EXPECT_FALSE(jpeg.is_update);
  EXPECT_TRUE(jpeg.row_path.empty());

  // The main loop did not run meanwhile: the first queued file's wake-up is the only one
  // sent (the later files and the end of the run found it pending), and it takes in all.
  EXPECT_TRUE(w.notification_pending());
  ASSERT_TRUE(run_until([&] { return w.worker_notification_count() >= 1; }));
  testing_support::drain_events();
  EXPECT_EQ(w.worker_notification_count(), 1u);
  EXPECT_FALSE(w.notification_pending());
  EXPECT_EQ(w.filenames(), (std::vector<std::string>{"f1.png", "f3.png", "f4.png", "f5.Jpeg",
                                                     "f7.png", "f8.png", "f10.png"}));
}

TEST_F(LoadingWindow, WorkerQueuesNothingAfterAStop) {
  const auto names = write_pngs("f", 10);
  std::vector<fs::path> files;
  for (const auto& n : names) files.push_back(dir / n);
  std::vector<std::size_t> started;
  w.worker_file_started() = [&](std::size_t i) {
    started.push_back(i);
    if (i == 3) w.stop_requested() = true;  // as the worker turns to file 4
  };

  w.worker_thread_logic(files, 220, false);

  // File 4 may well be decoded already (the decoders run ahead); it is not queued.
  EXPECT_EQ(started, (std::vector<std::size_t>{0, 1, 2, 3}));
  ASSERT_EQ(w.loaded_queue().size(), 3u);
  EXPECT_EQ(w.loaded_queue().back().filename, "f3.png");
  EXPECT_EQ(w.loaded_count(), 3);
  EXPECT_EQ(w.total_count(), 0);
  EXPECT_FALSE(w.loading_active());
  ASSERT_TRUE(run_until([&] { return w.worker_notification_count() >= 1; }));
  testing_support::drain_events();
  EXPECT_EQ(w.worker_notification_count(), 1u);
  EXPECT_EQ(w.filenames(), (std::vector<std::string>{"f1.png", "f2.png", "f3.png"}));
}

TEST_F(LoadingWindow, WorkerUpdateRunAndEmptyRun) {
  const auto names = write_pngs("u", 3, 80, 40);
  std::vector<fs::path> files;
  for (const auto& n : names) files.push_back(dir / n);

  w.worker_thread_logic(files, 450, true);
  ASSERT_EQ(w.loaded_queue().size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const LoadedItem& item = w.loaded_queue()[i];
    EXPECT_TRUE(item.is_update);
    EXPECT_EQ(item.path, files[i].string());
    EXPECT_EQ(item.row_path.to_string(), std::to_string(i));
    EXPECT_EQ(item.filename, "");
    EXPECT_EQ(item.extension, "");
    EXPECT_EQ(item.width, 0);
    EXPECT_EQ(item.height, 0);
    EXPECT_EQ(item.file_size, 0u);
    EXPECT_EQ(item.mtime, fs::file_time_type{});
    ASSERT_TRUE(item.thumbnail);
    EXPECT_EQ(item.thumbnail->get_width(), 450);
    EXPECT_EQ(item.thumbnail->get_height(), 225);
  }
  w.loaded_queue().clear();
  ASSERT_TRUE(run_until([&] { return w.worker_notification_count() >= 1; }));
  testing_support::drain_events();
  const unsigned after_update = w.worker_notification_count();

  w.worker_thread_logic({}, 220, false);
  EXPECT_FALSE(w.loading_active());
  EXPECT_EQ(w.total_count(), 0);
  EXPECT_EQ(w.loaded_count(), 0);
  ASSERT_TRUE(run_until([&] { return w.worker_notification_count() > after_update; }));
  testing_support::drain_events();
  EXPECT_EQ(w.worker_notification_count(), after_update + 1);
}

}  // namespace
