#include "itemview/icon_view_pacing.h"

#include <gtkmm/cellrenderertoggle.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/window.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "app/cell_renderer_frame.h"
#include "itemview/item_cell_feed.h"
#include "support/window_test.h"

namespace {

using testing_support::drain_events;
using testing_support::run_until;

TEST(IntakeWait, TakesInAtOnceUnlessFramesAreSlowOrTheProcessorsSharedDuringARun) {
  struct Case {
    const char* what;
    bool run_in_progress;
    bool processors_shared;
    gint64 frame_cost_us, take_in_cost_us, since_last_us;
    gint64 wait_us;
  };
  const Case cases[] = {
      {"no run: the last rows and the end never wait", false, false, 400000, 400000, 0, 0},
      {"smooth frames", true, false, 10000, 5000, 0, 0},
      {"exactly a smooth frame", true, false, 8000, 8000, 0, 0},
      {"slow frame: four frame costs apart", true, false, 20000, 0, 0, 80000},
      {"part of the spacing has passed", true, false, 20000, 0, 30000, 50000},
      {"the spacing has passed", true, false, 20000, 0, 100000, 0},
      {"a slow take-in counts as much as a slow frame", true, false, 0, 30000, 0, 120000},
      {"both add up", true, false, 10000, 10000, 0, 80000},
      {"never more than a second", true, false, 400000, 0, 0, 1000000},
      {"never more than a second after the last", true, false, 400000, 0, 250000, 750000},
      {"processors shared: smooth frames four costs apart too", true, true, 10000, 5000, 0, 60000},
      {"processors shared, part of the spacing has passed", true, true, 4000, 0, 10000, 6000},
      {"processors shared, slow frame: as without", true, true, 20000, 0, 0, 80000},
      {"processors shared, no run: never waits", false, true, 10000, 5000, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(IconViewPacing::intake_wait_us(c.run_in_progress, c.processors_shared,
                                             c.frame_cost_us, c.take_in_cost_us, c.since_last_us),
              c.wait_us);
  }
}

TEST(TakeInShare, BoundsWhatOneTakeInInsertsByTheLastCostPerItem) {
  constexpr std::size_t kAll = std::numeric_limits<std::size_t>::max();
  struct Case {
    const char* what;
    gint64 last_cost_us;
    std::size_t last_items;
    gint64 frame_cost_us;
    std::size_t share;
  };
  const Case cases[] = {
      {"nothing inserted yet: everything", 0, 0, 0, kAll},
      {"inserting took no measurable time: everything", 0, 500, 10000, kAll},
      {"100 us an item, smooth frames: 150 ms worth", 100000, 1000, 10000, 1500},
      {"1.5 ms an item (a listener holding every row's item)", 4500000, 3000, 16000, 100},
      {"a slow frame widens the budget to its cost", 4500000, 3000, 600000, 400},
      {"never fewer than 32", 10000000, 1000, 0, 32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(IconViewPacing::items_per_take_in(c.last_cost_us, c.last_items, c.frame_cost_us),
              c.share);
  }
}

// Behind an attached view every row costs more the longer the list (the view and its accessible
// walk their items for each): the share is what fits in 100 ms from the list's length now.
TEST(TakeInShare, TakesEachAttachedRowToCostMoreTheLongerTheList) {
  struct Case {
    const char* what;
    std::size_t rows_before;
    std::size_t rows_now;
    std::size_t share;
  };
  // 100 rows in 105 ms: behind 1,000 rows, 1 us for every row before each.
  const Case cases[] = {
      {"detached: the last cost per row", 0, 2000, 142},
      {"from twice the length: what fits from there on", 1000, 2000, 49},
      {"from five times the length: never fewer than 32", 1000, 5000, 32},
      {"a list shorter than before (a new load): the last cost per row", 1000, 10, 142},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(IconViewPacing::items_per_take_in(105000, 100, 10000, c.rows_before, c.rows_now),
              c.share);
    // A slow frame widens only the budget of the detached view.
    EXPECT_EQ(IconViewPacing::items_per_take_in(105000, 100, 300000, c.rows_before, c.rows_now),
              c.rows_before == 0 || c.rows_now < c.rows_before ? 285 : c.share);
  }
}

TEST(TakeInShare, BoundsTheNewRowsByWhatTheirTextsCostTheNextFrame) {
  constexpr std::size_t kAll = std::numeric_limits<std::size_t>::max();
  struct Case {
    const char* what;
    gint64 text_cost_us;
    gint64 frame_cost_us;
    std::size_t share;
  };
  const Case cases[] = {
      {"nothing measured yet: everything", 0, 0, kAll},
      {"100 us a text: 60 ms worth", 100, 16000, 600},
      {"a slow frame: still 60 ms worth", 100, 600000, 600},
      {"a slow machine", 1500, 0, 40},
      {"never fewer than 32", 10000, 0, 32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(IconViewPacing::new_texts_per_frame(c.text_cost_us, c.frame_cost_us), c.share);
  }
}

// The columns an item's cells show, as in the window's list.
struct ItemColumns : Gtk::TreeModelColumnRecord {
  ItemColumns() {
    add(thumbnail);
    add(include);
    add(markup);
  }
  Gtk::TreeModelColumn<Glib::RefPtr<Gdk::Pixbuf>> thumbnail;
  Gtk::TreeModelColumn<bool> include;
  Gtk::TreeModelColumn<std::string> markup;
};

// A bare icon view with the window's three kinds of cells, paced, without any window around.
class Pacing : public ::testing::Test {
 protected:
  void SetUp() override {
    store = Gtk::ListStore::create(columns);
    view.set_model(store);
    pacing.attach(store, columns.thumbnail, columns.markup.index());
    view.pack_start(thumb, false);
    view.add_attribute(thumb, "pixbuf", columns.thumbnail);
    view.pack_start(check, false);
  }

  std::pair<int, int> thumb_cell() {
    int width = 0;
    int height = 0;
    thumb.get_fixed_size(width, height);
    return {width, height};
  }
  static Glib::RefPtr<Gdk::Pixbuf> image(int width, int height) {
    return Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, false, 8, width, height);
  }
  void add_row(int width, int height) {
    (*store->append()).set_value(columns.thumbnail, image(width, height));
  }
  // What the window's take-in does around its rows.
  void take_in() {
    ++take_ins;
    pacing.take_in_starts(false);
    pacing.rows_taken_in(false);
    pacing.take_in_ends(true);
  }

  ItemColumns columns;
  Glib::RefPtr<Gtk::ListStore> store;
  ItemIconView view;
  CellRendererFrame thumb;  // pads its image by 10 pixels on each side
  Gtk::CellRendererToggle check;
  CellRendererCachedText text;
  IconViewPacing pacing{view, thumb, check, text};
  int take_ins = 0;
};

TEST_F(Pacing, ThumbnailCellFitsTheLargestThumbnailOfTheList) {
  EXPECT_EQ(thumb_cell(), std::make_pair(-1, -1)) << "no thumbnail yet, nothing to fix";
  int check_width = 0;
  int check_height = 0;
  check.get_fixed_size(check_width, check_height);
  EXPECT_GT(check_width, 0);
  EXPECT_GT(check_height, 0);

  pacing.take_in_starts(true);
  const std::pair<std::pair<int, int>, std::pair<int, int>> arrivals[] = {
      {{400, 100}, {420, 120}},
      {{100, 400}, {420, 420}},  // each side grows to the largest seen
      {{50, 50}, {420, 420}},    // a smaller one changes nothing
      {{430, 10}, {450, 420}},
  };
  for (const auto& [size, cell] : arrivals) {
    SCOPED_TRACE(std::to_string(size.first) + "x" + std::to_string(size.second));
    pacing.thumbnail_arrived(image(size.first, size.second));
    EXPECT_EQ(thumb_cell(), cell);
  }
  pacing.thumbnail_arrived(Glib::RefPtr<Gdk::Pixbuf>());  // a row without an image
  EXPECT_EQ(thumb_cell(), std::make_pair(450, 420));
  pacing.rows_taken_in(false);
  pacing.take_in_ends(true);

  // A new load (an empty list) starts afresh.
  pacing.take_in_starts(true);
  pacing.thumbnail_arrived(image(50, 40));
  EXPECT_EQ(thumb_cell(), std::make_pair(70, 60));
  pacing.rows_taken_in(false);
}

TEST_F(Pacing, LargestThumbnailIsTakenAgainFromTheRows) {
  pacing.take_in_starts(true);
  pacing.thumbnail_arrived(image(200, 100));
  EXPECT_EQ(thumb_cell(), std::make_pair(220, 120));
  // The rows now hold only smaller images (an update run at a smaller zoom).
  add_row(30, 20);
  add_row(20, 25);
  pacing.rows_taken_in(false);
  EXPECT_EQ(thumb_cell(), std::make_pair(220, 120)) << "during a run the cell only grows";
  pacing.rows_taken_in(true);
  EXPECT_EQ(thumb_cell(), std::make_pair(50, 45)) << "the end of a run looks at every row";

  add_row(60, 10);
  view.set_item_width(300);  // a new item width looks again too
  EXPECT_EQ(thumb_cell(), std::make_pair(80, 45));
  store->clear();
  view.set_item_width(100);
  EXPECT_EQ(thumb_cell(), std::make_pair(-1, -1));
}

TEST_F(Pacing, NamesAreRefreshedForNewRowsAndOnceAtTheEndOfARun) {
  struct Step {
    bool appended, run_in_progress;
    bool due;
  };
  const Step steps[] = {
      {true, true, true},                          // rows of a run
      {false, true, false},                        // a notification that found nothing
      {false, false, true},                        // the end of the run
      {false, false, false},                       // notifications still pending after it
      {false, false, false}, {true, false, true},  // rows taken in after the run ended
      {false, true, false},                        // the next run
      {false, false, true},                        // and its end
  };
  int n = 0;
  for (const Step& s : steps) {
    SCOPED_TRACE("step " + std::to_string(n++));
    EXPECT_EQ(pacing.names_due(s.appended, s.run_in_progress), s.due);
    EXPECT_EQ(pacing.names_due(s.appended, s.run_in_progress), s.due) << "asking changed it";
    pacing.take_in_ends(s.run_in_progress);
  }
}

TEST_F(Pacing, SlowFramesDeferTheTakeInOnceAndANewTakeInCancelsIt) {
  take_in();
  pacing.frame_painted(500000);  // spacing capped at one second
  const sigc::slot<void> take_in_slot = [this] { take_in(); };

  pacing.worker_notified(true, take_in_slot);
  pacing.worker_notified(true, take_in_slot);
  EXPECT_EQ(take_ins, 1) << "deferred while frames are slow";
  EXPECT_TRUE(run_until([&] { return take_ins == 2; }, std::chrono::seconds(20)));
  drain_events();
  EXPECT_EQ(take_ins, 2) << "two notifications, one deferred take-in";

  pacing.worker_notified(false, take_in_slot);
  EXPECT_EQ(take_ins, 3) << "the end of a run is taken in at once";

  // A take-in that runs anyway makes the deferred one unnecessary.
  pacing.frame_painted(20000);  // 80 ms apart
  pacing.worker_notified(true, take_in_slot);
  EXPECT_EQ(take_ins, 3);
  take_in();
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(400);
  run_until([&] { return std::chrono::steady_clock::now() > until; });
  EXPECT_EQ(take_ins, 4);
}

TEST_F(Pacing, PassHoldsRowChangesBackFromTheViewOnly) {
  // The view and its accessible listen on the view's model; everyone else on the store.
  GtkTreeModel* shown = gtk_icon_view_get_model(view.gobj());
  ASSERT_NE(shown, nullptr);
  ASSERT_NE(shown, GTK_TREE_MODEL(store->gobj()));
  int view_saw = 0;
  const gulong counting = g_signal_connect_swapped(
      shown, "row-changed", G_CALLBACK(+[](int* count) { ++*count; }), &view_saw);
  add_row(10, 10);
  add_row(10, 10);
  int others_saw = 0;
  store->signal_row_changed().connect(
      [&](const Gtk::TreeModel::Path&, const Gtk::TreeModel::iterator&) { ++others_saw; });

  // A pass that changes the second row's text from one line to three.
  const auto second = std::next(store->children().begin());
  const std::string old_markup = (*second).get_value(columns.markup);
  const std::string new_markup = "<b>a</b>\nb\nc";
  view_saw = 0;
  pacing.pass_starts();
  pacing.row_rewritten(1, old_markup, new_markup);
  (*second).set_value(columns.markup, new_markup);
  EXPECT_EQ(others_saw, 1);
  EXPECT_EQ(view_saw, 0) << "the view heard of a row during the pass";
  pacing.pass_ends();
  // The view measures the items from the changed row on again: one that carries its layouts on
  // forgets their sizes itself, any other hears of the pass's first change, once.
  const int told = view.carries_layout_on() ? 0 : 1;
  EXPECT_EQ(view_saw, told) << "the view is told of the pass's first change " << view_saw;
  EXPECT_EQ(others_saw, 1) << "the change passed on to the view is for the view alone";

  // A pass that wrote nothing tells the view nothing, and lets the next change through.
  pacing.pass_starts();
  pacing.pass_ends();
  EXPECT_EQ(view_saw, told);
  (*second).set_value(columns.markup, old_markup);
  EXPECT_EQ(view_saw, told + 1);
  EXPECT_EQ(others_saw, 2);

  // A write that changes no size is hidden from the view and shown to the others.
  pacing.redraw_only([&] { (*second).set_value(columns.thumbnail, image(10, 10)); });
  EXPECT_EQ(view_saw, told + 1);
  EXPECT_EQ(others_saw, 3);
  g_signal_handler_disconnect(shown, counting);
}

TEST(PacingFrames, FramesOfTheShownWindowAreTimed) {
  Gtk::Window window;
  ItemIconView view;
  CellRendererFrame thumb;
  Gtk::CellRendererToggle check;
  CellRendererCachedText text;
  window.add(view);
  IconViewPacing pacing(view, thumb, check, text);
  pacing.time_frames_of(window);
  EXPECT_EQ(pacing.last_frame_cost_us(), 0);
  window.show_all();
  EXPECT_TRUE(run_until([&] { return pacing.last_frame_cost_us() > 0; })) << "no frame painted";
  window.hide();
  drain_events();
}

// A shown window whose scrolled icon view is paced and fed as the program's is.
class ShownPacing : public ::testing::Test {
 protected:
  void SetUp() override {
    store = Gtk::ListStore::create(columns);
    view.set_model(store);
    pacing.attach(store, columns.thumbnail, columns.markup.index());
    view.pack_start(thumb, false);
    view.pack_start(check, false);
    view.pack_start(text, false);
    feed.attach(view, columns.thumbnail.index(), columns.include.index(), columns.markup.index());
    view.set_item_width(100);
    scroller.set_policy(Gtk::POLICY_AUTOMATIC, Gtk::POLICY_ALWAYS);
    scroller.add(view);
    window.add(scroller);
    window.set_default_size(400, 300);
    pacing.time_frames_of(window);
    for (int i = 0; i < 40; ++i) add_row(i);
    window.show_all();
    ASSERT_TRUE(run_until([&] { return pacing.last_frame_cost_us() > 0; })) << "no frame";
    drain_events();
  }
  void TearDown() override {
    window.hide();
    drain_events();
  }

  void add_row(int i) {
    const auto row = *store->append();
    row.set_value(columns.thumbnail, Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, false, 8, 60, 40));
    row.set_value(columns.include, true);
    row.set_value(columns.markup, "item " + std::to_string(i) + "\n<small>facts</small>");
  }
  // Runs the loop until the window has painted a frame after now: the view lays out in one.
  void next_frame() {
    int frames = 0;
    GdkFrameClock* clock = gdk_window_get_frame_clock(window.get_window()->gobj());
    const gulong painted = g_signal_connect_swapped(
        clock, "after-paint", G_CALLBACK(+[](int* count) { ++*count; }), &frames);
    gdk_frame_clock_request_phase(clock, GDK_FRAME_CLOCK_PHASE_PAINT);
    EXPECT_TRUE(run_until([&] { return frames > 0; })) << "no frame";
    g_signal_handler_disconnect(clock, painted);
  }
  // How often the view applies a row's cell data while f runs.
  int cell_data_applied_during(const std::function<void()>& f) {
    int applied = 0;
    const gulong id = g_signal_connect_swapped(
        gtk_cell_layout_get_area(GTK_CELL_LAYOUT(view.gobj())), "apply-attributes",
        G_CALLBACK(+[](int* count) { ++*count; }), &applied);
    f();
    g_signal_handler_disconnect(gtk_cell_layout_get_area(GTK_CELL_LAYOUT(view.gobj())), id);
    return applied;
  }

  ItemColumns columns;
  Glib::RefPtr<Gtk::ListStore> store;
  Gtk::Window window;
  Gtk::ScrolledWindow scroller;
  ItemIconView view;
  CellRendererFrame thumb;
  Gtk::CellRendererToggle check;
  CellRendererCachedText text;
  IconViewPacing pacing{view, thumb, check, text};
  ItemCellFeed feed{thumb, check, text, true};
};

TEST_F(ShownPacing, RowsWaitForTheFrameThatShowsTheRowsBeforeThem) {
  int frames = 0;
  GdkFrameClock* clock = gdk_window_get_frame_clock(window.get_window()->gobj());
  const gulong painted = g_signal_connect_swapped(
      clock, "after-paint", G_CALLBACK(+[](int* count) { ++*count; }), &frames);
  int take_ins = 0;
  int frames_at_take_in = -1;
  auto taken_at = std::chrono::steady_clock::now();
  const sigc::slot<void> take_in = [&] {
    ++take_ins;
    frames_at_take_in = frames;
    taken_at = std::chrono::steady_clock::now();
    pacing.take_in_starts(false);
    add_row(100 + take_ins);
    pacing.rows_taken_in(false);
    pacing.take_in_ends(true);
  };
  take_in();
  const int frames_before = frames;
  const auto notified_at = std::chrono::steady_clock::now();
  pacing.worker_notified(true, take_in);
  pacing.worker_notified(true, take_in);
  EXPECT_EQ(take_ins, 1) << "taken in before the last rows were drawn";
  ASSERT_TRUE(run_until([&] { return take_ins >= 2; }));
  // A machine too busy to paint within the longest wait takes the rows in without the frame.
  EXPECT_TRUE(frames_at_take_in > frames_before ||
              taken_at - notified_at >= std::chrono::milliseconds(95))
      << "taken in before the frame, and before the longest wait was over";
  drain_events();
  EXPECT_EQ(take_ins, 2) << "two notifications, one take-in";
  g_signal_handler_disconnect(clock, painted);
}

TEST_F(ShownPacing, HeightRequestsNobodyReadsAreAnsweredFromTheLastLayout) {
  GtkWidget* widget = GTK_WIDGET(view.gobj());
  const int laid_out = static_cast<int>(
      gtk_adjustment_get_upper(gtk_scrollable_get_vadjustment(GTK_SCROLLABLE(widget))));
  ASSERT_GT(laid_out, 300) << "40 items should not fit the window";
  struct Case {
    const char* what;
    Gtk::PolicyType vertical;
    bool propagate_natural_height;
    Gtk::Align valign;
    bool measured;
  };
  const Case cases[] = {
      {"always a scroll bar, height not passed on: nobody reads it", Gtk::POLICY_ALWAYS, false,
       Gtk::ALIGN_FILL, false},
      {"a scroll bar only when needed", Gtk::POLICY_AUTOMATIC, false, Gtk::ALIGN_FILL, true},
      {"no scroll bar", Gtk::POLICY_NEVER, false, Gtk::ALIGN_FILL, true},
      {"natural height passed on", Gtk::POLICY_ALWAYS, true, Gtk::ALIGN_FILL, true},
      {"not filling its height", Gtk::POLICY_ALWAYS, false, Gtk::ALIGN_START, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    scroller.set_policy(Gtk::POLICY_AUTOMATIC, c.vertical);
    scroller.set_propagate_natural_height(c.propagate_natural_height);
    view.set_valign(c.valign);
    view.queue_resize();  // forgets the requests the toolkit keeps
    // The width is measured first, as always: the scroll bars depend on it.
    int width = 0;
    gtk_widget_get_preferred_width(widget, &width, nullptr);
    int minimum = -1;
    int natural = -1;
    const int applied = cell_data_applied_during(
        [&] { gtk_widget_get_preferred_height_for_width(widget, 400, &minimum, &natural); });
    if (c.measured) {
      EXPECT_GE(applied, store->children().size()) << "every item measured";
      EXPECT_GT(minimum, 300);
    } else {
      EXPECT_EQ(applied, 0);
      EXPECT_EQ(minimum, laid_out);
      EXPECT_EQ(natural, laid_out);
    }
    drain_events();
  }
}

TEST_F(ShownPacing, TheWidthRequestFollowsTheLastLayoutAsMeasuringWould) {
  GtkWidget* widget = GTK_WIDGET(view.gobj());
  // The request as the view itself measures it, and as it is answered.
  const auto measured = [&] {
    view.answer_from_layout(false);
    view.queue_resize();  // forgets the requests the toolkit keeps
    std::pair<int, int> request;
    gtk_widget_get_preferred_width(widget, &request.first, &request.second);
    view.answer_from_layout(true);
    return request;
  };
  std::pair<int, int> answered;
  const auto answer = [&] {
    view.queue_resize();
    return cell_data_applied_during(
        [&] { gtk_widget_get_preferred_width(widget, &answered.first, &answered.second); });
  };
  const std::string wide = "<b>" + std::string(60, 'W') + "</b>";
  struct Step {
    const char* what;
    std::function<void()> change;
    bool from_layout;
  };
  const Step steps[] = {
      {"as laid out", [] {}, true},
      {"a text wider than the item width comes in",
       [&] { store->append()->set_value(columns.markup, wide); }, true},
      {"a row goes", [&] { store->erase(store->children().begin()); }, true},
      {"the wide text goes", [&] { store->erase(--store->children().end()); }, true},
      {"columns fixed", [&] { view.set_columns(3); }, false},
      {"no item width",
       [&] {
         view.set_columns(-1);
         view.set_item_width(-1);
       },
       false},
  };
  int widest = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.change();
    next_frame();
    next_frame();
    // The request the toolkit keeps after the frames: a layout that found another item width
    // has asked for it again.
    std::pair<int, int> kept;
    gtk_widget_get_preferred_width(widget, &kept.first, &kept.second);
    const int applied = answer();
    const std::pair<int, int> expected = measured();
    EXPECT_EQ(answered, expected);
    EXPECT_EQ(kept, expected) << "the request kept is not the one the last layout asks for";
    if (step.from_layout)
      EXPECT_EQ(applied, 0) << "items measured for the request";
    else
      EXPECT_GE(applied, store->children().size());
    widest = std::max(widest, expected.first);
  }
  const int item = 100 + 2 * view.get_item_padding();
  EXPECT_GT(widest, item + 2 * view.get_margin()) << "the wide text should widen the items";
}

TEST_F(ShownPacing, CellsHoldTheirRowWheneverTheyAreDrawnOrRead) {
  const int rows = static_cast<int>(store->children().size());
  std::vector<Glib::RefPtr<Gdk::Pixbuf>> images;
  for (int i = 0; i < rows; ++i) {
    const auto row = store->children()[i];
    images.push_back(row.get_value(columns.thumbnail));
    if (i % 3 == 0) row.set_value(columns.include, false);
  }
  drain_events();
  GtkCellArea* area = gtk_cell_layout_get_area(GTK_CELL_LAYOUT(view.gobj()));
  // A relayout gives every row to the area; only the text cell needs it for measuring.
  int thumbnails_set = 0;
  const gulong counted = g_signal_connect_swapped(
      thumb.gobj(), "notify::pixbuf", G_CALLBACK(+[](int* count) { ++*count; }), &thumbnails_set);
  const int applied = cell_data_applied_during([&] {
    view.queue_resize();
    gtk_icon_view_set_item_width(view.gobj(), 101);
    next_frame();
  });
  g_signal_handler_disconnect(thumb.gobj(), counted);
  EXPECT_GE(applied, 2 * rows);
  EXPECT_LT(thumbnails_set, applied / 2) << "thumbnails given for measuring";

  // Each way anyone sees the cells: the accessible's texts, a cell's place, drawing.
  const auto text_shown = [&] {
    gchar* shown = nullptr;
    g_object_get(text.gobj(), "text", &shown, nullptr);
    std::string result = shown ? shown : "";
    g_free(shown);
    return result;
  };
  for (int i = rows - 1; i >= 0; i -= 7) {
    SCOPED_TRACE(i);
    const Gtk::TreePath path(std::to_string(i));
    Gdk::Rectangle cell;
    // set_cell_data, then the area's cells handed to a callback with their places
    ASSERT_TRUE(view.get_cell_rect(path, text, cell));
    EXPECT_EQ(text_shown(), "item " + std::to_string(i) + "\nfacts");
    EXPECT_EQ(thumb.property_pixbuf().get_value(), images[i]);
    EXPECT_EQ(check.get_active(), i % 3 != 0);
  }
  AtkObject* accessible = gtk_widget_get_accessible(GTK_WIDGET(view.gobj()));
  for (int i : {5, 0, 39}) {
    AtkObject* item = atk_object_ref_accessible_child(accessible, i);
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(ATK_IS_TEXT(item));
    gchar* item_text = atk_text_get_text(ATK_TEXT(item), 0, -1);
    EXPECT_STREQ(item_text, ("item " + std::to_string(i) + "\nfacts").c_str());
    g_free(item_text);
    g_object_unref(item);
  }

  // A row applied and then removed before its cells were seen is never read.
  GtkTreeIter iter;
  ASSERT_TRUE(gtk_tree_model_iter_nth_child(GTK_TREE_MODEL(store->gobj()), &iter, nullptr, 3));
  gtk_cell_area_apply_attributes(area, GTK_TREE_MODEL(store->gobj()), &iter, FALSE, FALSE);
  gtk_list_store_remove(store->gobj(), &iter);
  gtk_cell_area_foreach(
      area, +[](GtkCellRenderer*, gpointer) { return FALSE; }, nullptr);
  drain_events();
  EXPECT_EQ(store->children().size(), static_cast<std::size_t>(rows - 1));
}

// Each item is drawn with its own row's values, however the cells were fed before.
TEST_F(ShownPacing, EveryItemIsDrawnWithItsOwnRow) {
  const int rows = static_cast<int>(store->children().size());
  const auto colour = [](int i) {
    return static_cast<guint32>(((i * 40) % 256) << 24 | ((255 - i * 5) % 256) << 16 | 0x40ff);
  };
  for (int i = 0; i < rows; ++i) {
    const Glib::RefPtr<Gdk::Pixbuf> image =
        Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, true, 8, 60, 40);
    image->fill(colour(i));
    store->children()[i].set_value(columns.thumbnail, image);
  }
  // As after a take-in: both cells with fixed sizes get their values only when seen.
  pacing.take_in_starts(false);
  pacing.thumbnail_arrived(store->children()[0].get_value(columns.thumbnail));
  pacing.rows_taken_in(false);
  pacing.take_in_ends(false);
  int fixed_width = -1;
  int fixed_height = -1;
  thumb.get_fixed_size(fixed_width, fixed_height);
  ASSERT_GT(fixed_width, 0);
  next_frame();
  GtkTreePath* first = nullptr;
  GtkTreePath* last = nullptr;
  ASSERT_TRUE(gtk_icon_view_get_visible_range(view.gobj(), &first, &last));
  const int first_shown = gtk_tree_path_get_indices(first)[0];
  const int last_shown = gtk_tree_path_get_indices(last)[0];
  gtk_tree_path_free(first);
  gtk_tree_path_free(last);
  ASSERT_GT(last_shown, first_shown + 2);
  std::vector<Gdk::Rectangle> cells;
  for (int i = first_shown; i <= last_shown; ++i) {
    Gdk::Rectangle cell;
    ASSERT_TRUE(view.get_cell_rect(Gtk::TreePath(std::to_string(i)), thumb, cell));
    cells.push_back(cell);
  }
  // The cells hold the last row read (a place asked for) when the drawing begins.
  Gdk::Rectangle ignored;
  view.get_cell_rect(Gtk::TreePath(std::to_string(rows - 1)), thumb, ignored);

  const int width = view.get_allocated_width();
  const int height = view.get_allocated_height();
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  cairo_t* cr = cairo_create(surface);
  gtk_widget_draw(GTK_WIDGET(view.gobj()), cr);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (int i = first_shown; i <= last_shown; ++i) {
    SCOPED_TRACE(i);
    const Gdk::Rectangle& cell = cells[static_cast<std::size_t>(i - first_shown)];
    const int x = cell.get_x() + cell.get_width() / 2;
    const int y = cell.get_y() + cell.get_height() / 2;
    if (x >= width || y >= height) continue;
    guint32 pixel = 0;
    std::memcpy(&pixel, data + y * stride + x * 4, 4);
    const guint32 want = colour(i) >> 8;
    EXPECT_EQ(pixel & 0xffffff, want) << "item " << i << " drawn with another row's image";
  }
  cairo_surface_destroy(surface);
}

TEST_F(ShownPacing, ManyRowsGoInDetachedAndTheViewComesBackWhole) {
  GtkIconView* icon_view = view.gobj();
  int allocations = 0;
  view.signal_size_allocate().connect([&](Gtk::Allocation&) { ++allocations; });
  // The view lays itself out, when it has to, in the frame it paints; a scroll it was asked for
  // may glide over several frames. Settled once a frame changes neither.
  const auto settle = [&] {
    int laid_out = -1;
    double scrolled_to = -1;
    for (int frame = 0; frame < 600; ++frame) {
      next_frame();
      drain_events();
      const double now = scroller.get_vadjustment()->get_value();
      if (allocations == laid_out && now == scrolled_to) return;
      laid_out = allocations;
      scrolled_to = now;
    }
    ADD_FAILURE() << "the view never settled";
  };
  const auto cursor_row = [&] {
    GtkTreePath* path = nullptr;
    if (!gtk_icon_view_get_cursor(icon_view, &path, nullptr)) return -1;
    const int row = gtk_tree_path_get_indices(path)[0];
    gtk_tree_path_free(path);
    return row;
  };
  const auto append = [&](std::size_t rows) {
    const bool detached = pacing.detach_for_appending(rows);
    for (std::size_t i = 0; i < rows; ++i)
      add_row(1000 + static_cast<int>(store->children().size()));
    if (detached) pacing.reattach();
    return detached;
  };

  EXPECT_FALSE(append(31)) << "a few rows go in one by one";

  // The accessible hears of every row that went in while the view was detached.
  std::vector<int> announced;
  AtkObject* accessible = gtk_widget_get_accessible(GTK_WIDGET(icon_view));
  const gulong announcing =
      g_signal_connect_swapped(accessible, "children-changed::add",
                               G_CALLBACK(+[](std::vector<int>* rows, guint index, gpointer) {
                                 rows->push_back(static_cast<int>(index));
                               }),
                               &announced);
  const int rows_before = static_cast<int>(store->children().size());
  ASSERT_TRUE(append(33));
  g_signal_handler_disconnect(accessible, announcing);
  ASSERT_EQ(announced.size(), 33u);
  for (int i = 0; i < 33; ++i) EXPECT_EQ(announced[i], rows_before + i);

  // The cursor on screen stays where it is, and so does the view.
  GtkTreePath* first = gtk_tree_path_new_first();
  gtk_icon_view_set_cursor(icon_view, first, nullptr, FALSE);
  gtk_tree_path_free(first);
  settle();
  const double scrolled = scroller.get_vadjustment()->get_value();
  ASSERT_TRUE(append(40));
  settle();
  EXPECT_EQ(cursor_row(), 0);
  EXPECT_EQ(scroller.get_vadjustment()->get_value(), scrolled);

  // Every row has its item again, in place.
  const int rows = static_cast<int>(store->children().size());
  Gdk::Rectangle last;
  ASSERT_TRUE(view.get_cell_rect(Gtk::TreePath(std::to_string(rows - 1)), last));
  EXPECT_GT(last.get_y(), 0);
  EXPECT_GT(scroller.get_vadjustment()->get_upper(), 40 * 40.0);

  // The view's own row handler is known again: a write it is not told of leaves the layout be.
  drain_events();
  int before = allocations;
  pacing.redraw_only([&] { (*store->children().begin()).set_value(columns.include, false); });
  drain_events();
  EXPECT_EQ(allocations, before) << "the view relaid out after a hidden write";
  (*store->children().begin()).set_value(columns.include, true);
  settle();
  EXPECT_GT(allocations, before) << "a plain row change no longer reaches the view";

  // A cursor scrolled out of sight is not put back: that would scroll the view to it.
  view.scroll_to_path(Gtk::TreePath(std::to_string(rows - 1)), false, 0, 0);
  settle();
  const double at_end = scroller.get_vadjustment()->get_value();
  ASSERT_GT(at_end, 0);
  ASSERT_TRUE(append(40));
  settle();
  EXPECT_EQ(scroller.get_vadjustment()->get_value(), at_end);

  // A selection would be lost: the rows go in one by one.
  view.set_selection_mode(Gtk::SELECTION_MULTIPLE);
  view.select_path(Gtk::TreePath("3"));
  EXPECT_FALSE(append(40));
  EXPECT_TRUE(view.path_is_selected(Gtk::TreePath("3")));
}

}  // namespace
