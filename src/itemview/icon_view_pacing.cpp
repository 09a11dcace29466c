#include "itemview/icon_view_pacing.h"

#include <glibmm/main.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "itemview/toolkit_reaches.h"

namespace {

// A frame slower than this leaves the window visibly sluggish while rows keep arriving.
constexpr gint64 kSmoothFrameUs = 16000;
// While frames are slow, the queue is taken in at most once per this many frame costs.
constexpr gint64 kFramesPerIntake = 4;
// The longest a queued item waits for its row.
constexpr gint64 kLongestWaitUs = 1000000;
// What the insertions of one take-in may cost while many items are queued, at least.
constexpr gint64 kInsertBudgetUs = 150000;
// What the insertions of one take-in may cost behind an attached view, whose cost per row is
// a forecast from the length of the list: the take-in's pass and the accessibility events of its
// rows come on top before the main loop runs again.
constexpr gint64 kAttachedInsertBudgetUs = 100000;
// How long rows wait for the frame of the rows before them, at most.
constexpr unsigned kLongestFrameWaitMs = 100;
// What measuring the texts of the rows one take-in brings may add to the next frame.
constexpr gint64 kNewTextBudgetUs = 60000;
// Appending at least this many rows at once detaches the view: each row appended to an attached
// view costs it about three walks over its items, reading the list back costs about one.
constexpr std::size_t kDetachedAppendRows = 32;
// A take-in takes at least this many items, whatever they cost.
constexpr std::size_t kFewestItemsPerTakeIn = 32;

// Measures cell on widget as it stands, with no fixed size in the way, and fixes that size.
void fix_to_measured_size(Gtk::CellRenderer& cell, Gtk::Widget& widget) {
  cell.set_fixed_size(-1, -1);
  int minimum_width = 0;
  int natural_width = 0;
  int minimum_height = 0;
  int natural_height = 0;
  cell.get_preferred_width(widget, minimum_width, natural_width);
  cell.get_preferred_height_for_width(widget, natural_width, minimum_height, natural_height);
  cell.set_fixed_size(natural_width, natural_height);
}

}  // namespace

IconViewPacing::IconViewPacing(ItemIconView& icon_view, Gtk::CellRendererPixbuf& thumbnail_cell,
                               Gtk::CellRenderer& check_box_cell,
                               CellRendererCachedText& text_renderer, bool speed_ups_on)
    : view(icon_view),
      thumb_cell(thumbnail_cell),
      check_cell(check_box_cell),
      text_cell(text_renderer),
      speed_ups(speed_ups_on) {}

IconViewPacing::~IconViewPacing() {
  if (kept_cursor) gtk_tree_path_free(kept_cursor);
  view.answer_from_layout(false);
  // The view outlives its upkeep: it keeps the rows it has, and hears of no change any more.
  if (item_model && gtk_icon_view_get_model(view.gobj()) == item_model->model())
    gtk_icon_view_set_model(view.gobj(), nullptr);
  deferred_take_in.disconnect();
  late_relayout.disconnect();
  after_paint_turn.disconnect();
  stop_timing();
}

void IconViewPacing::attach(const Glib::RefPtr<Gtk::ListStore>& list_store,
                            const Gtk::TreeModelColumn<Glib::RefPtr<Gdk::Pixbuf>>& column,
                            int markup_column) {
  store = list_store;
  thumbnail_column = column;
  size_watch.emplace(view, text_cell, markup_column);
  item_model.emplace(GTK_TREE_MODEL(store->gobj()));
  accessible_texts.emplace(view, *item_model);
  gtk_icon_view_set_model(view.gobj(), item_model->model());
  view.answer_from_layout(speed_ups);

  // Rows that come, go or move are laid out anew at the next frame: until then the view cannot
  // tell which rows are on screen.
  store->signal_row_inserted().connect(
      [this](const Gtk::TreeModel::Path&, const Gtk::TreeModel::iterator&) { layout_due = true; });
  store->signal_row_deleted().connect([this](const Gtk::TreeModel::Path&) { layout_due = true; });
  store->signal_rows_reordered().connect([this](const Gtk::TreeModel::Path&,
                                                const Gtk::TreeModel::iterator&,
                                                int*) { layout_due = true; });

  fix_cell_sizes();
  view.signal_style_updated().connect(sigc::mem_fun(*this, &IconViewPacing::fix_cell_sizes));
  view.property_item_width().signal_changed().connect(
      sigc::mem_fun(*this, &IconViewPacing::rescan_thumbnails));
}

void IconViewPacing::time_frames_of(Gtk::Window& window) {
  timed_window = &window;
  window.signal_realize().connect(sigc::mem_fun(*this, &IconViewPacing::start_timing));
  window.signal_unrealize().connect(sigc::mem_fun(*this, &IconViewPacing::stop_timing));
}

gint64 IconViewPacing::intake_wait_us(bool run_in_progress, bool processors_shared,
                                      gint64 frame_cost_us, gint64 take_in_cost_us,
                                      gint64 since_last_take_in_us) {
  // Every take-in costs a preview pass over every row now and a relayout of every item at the
  // next frame. The take-in's own cost counts too: while notifications queue up, the main
  // loop runs no frame, and the last frame's cost says little.
  const gint64 cost = frame_cost_us + take_in_cost_us;
  if (!run_in_progress || (cost <= kSmoothFrameUs && !processors_shared)) return 0;
  const gint64 interval = std::min(kFramesPerIntake * cost, kLongestWaitUs);
  return std::max<gint64>(0, interval - since_last_take_in_us);
}

void IconViewPacing::worker_notified(bool run_in_progress, const sigc::slot<void>& take_in) {
  const gint64 wait = intake_wait_us(run_in_progress, processors_shared, frame_cost_us,
                                     take_in_cost_us, g_get_monotonic_time() - last_take_in_us);
  if (wait == 0 && !frame_due && !just_painted) {
    take_in();
    return;
  }
  // Notifications come at the default priority, above the redraw's: while items keep arriving
  // back to back, no frame would be drawn until the run ends, and that frame would then lay out
  // and measure every row at once. Rows wait for the frame of the rows before them instead.
  if (wait == 0) {
    take_in_after_frame(take_in);
    return;
  }
  if (deferred_take_in.connected()) return;
  deferred_take_in = Glib::signal_timeout().connect(
      [take_in] {
        take_in();
        return false;
      },
      static_cast<unsigned>((wait + 999) / 1000));
}

void IconViewPacing::take_in_after_frame(const sigc::slot<void>& take_in) {
  if (deferred_take_in.connected()) return;
  after_frame = take_in;
  // A window that draws no frame (hidden, or its frames held back) still takes rows in.
  deferred_take_in = Glib::signal_timeout().connect(
      [this] {
        run_take_in_after_frame();
        return false;
      },
      kLongestFrameWaitMs);
}

void IconViewPacing::run_take_in_after_frame() {
  const sigc::slot<void> take_in = after_frame;
  after_frame = sigc::slot<void>();
  if (take_in) take_in();
}

void IconViewPacing::take_in_starts(bool list_empty) {
  deferred_take_in.disconnect();
  after_frame = sigc::slot<void>();
  last_take_in_us = g_get_monotonic_time();
  arriving = true;
  if (list_empty) {
    largest_width = 0;
    largest_height = 0;
    inserted_items = 0;  // a short list's rows cost little to insert, whatever the last load's did
  }
}

void IconViewPacing::thumbnail_arrived(const Glib::RefPtr<Gdk::Pixbuf>& image) {
  if (!image) return;
  if (image->get_width() <= largest_width && image->get_height() <= largest_height) return;
  largest_width = std::max(largest_width, image->get_width());
  largest_height = std::max(largest_height, image->get_height());
  fix_cell_sizes();
}

void IconViewPacing::rows_taken_in(bool run_over) {
  arriving = false;
  frame_due = timed_clock != nullptr;
  if (run_over) rescan_thumbnails();
}

void IconViewPacing::take_in_ends(bool run_in_progress) {
  take_in_cost_us = g_get_monotonic_time() - last_take_in_us;
  // The worker emits once per file, and a take-in may have drained the queue for many
  // emissions: the notifications still pending after the run find nothing new. Every other
  // change of the names' inputs runs its own pass.
  idle_names_current = !run_in_progress;
}

std::size_t IconViewPacing::items_per_take_in(gint64 last_cost_us, std::size_t last_items,
                                              gint64 frame_cost_us, std::size_t rows_before,
                                              std::size_t rows_now) {
  if (last_items == 0 || last_cost_us <= 0) return std::numeric_limits<std::size_t>::max();
  const auto items = static_cast<double>(last_items);
  const auto cost = static_cast<double>(last_cost_us);
  if (rows_before == 0 || rows_now < rows_before) {
    const auto budget = static_cast<double>(std::max(kInsertBudgetUs, frame_cost_us));
    return std::max(static_cast<std::size_t>(budget / (cost / items)), kFewestItemsPerTakeIn);
  }
  // Each row costs per_row for every row before it: k rows behind n cost per_row k (n + k / 2).
  const auto budget = static_cast<double>(kAttachedInsertBudgetUs);
  const double per_row = cost / (items * (static_cast<double>(rows_before) + items / 2));
  const auto now = static_cast<double>(rows_now);
  const double fit = std::sqrt(now * now + 2 * budget / per_row) - now;
  return std::max(static_cast<std::size_t>(fit), kFewestItemsPerTakeIn);
}

std::size_t IconViewPacing::new_texts_per_frame(gint64 text_cost_us, gint64) {
  if (text_cost_us <= 0) return std::numeric_limits<std::size_t>::max();
  return std::max(static_cast<std::size_t>(kNewTextBudgetUs / text_cost_us), kFewestItemsPerTakeIn);
}

void IconViewPacing::items_inserted(std::size_t items, gint64 cost_us, std::size_t rows_before) {
  if (items == 0) return;
  inserted_items = items;
  insert_cost_us = cost_us;
  inserted_behind = rows_before;
}

bool IconViewPacing::detached_appends() const {
  const toolkit_reaches::Assumptions& gtk = toolkit_reaches::assumptions();
  return speed_ups && gtk.inserted_rows_announced;
}

bool IconViewPacing::held_passes() const {
  if (!speed_ups) return false;
  if (AccessibleItemTexts::usable()) return true;
  const toolkit_reaches::HandedOut* handed = toolkit_reaches::handed_out(view.gobj());
  return !handed || handed->items.empty();
}

bool IconViewPacing::detach_for_appending(std::size_t rows) {
  if (!item_model || detached || rows < kDetachedAppendRows || !detached_appends()) return false;
  GtkIconView* icon_view = view.gobj();
  if (gtk_icon_view_get_model(icon_view) != item_model->model()) return false;
  GList* selected = gtk_icon_view_get_selected_items(icon_view);
  g_list_free_full(selected, reinterpret_cast<GDestroyNotify>(gtk_tree_path_free));
  if (selected || accessible_texts->holds_items()) return false;

  // The cursor is put back only when it is on screen: putting it back scrolls it into view.
  GtkTreePath* cursor = nullptr;
  GtkCellRenderer* cell = nullptr;
  GtkTreePath* first_shown = nullptr;
  GtkTreePath* last_shown = nullptr;
  if (gtk_icon_view_get_cursor(icon_view, &cursor, &cell) &&
      gtk_icon_view_get_visible_range(icon_view, &first_shown, &last_shown) &&
      gtk_tree_path_compare(first_shown, cursor) <= 0 &&
      gtk_tree_path_compare(cursor, last_shown) <= 0) {
    kept_cursor = cursor;
    kept_cursor_cell = cell;
    cursor = nullptr;
  }
  if (cursor) gtk_tree_path_free(cursor);
  if (first_shown) gtk_tree_path_free(first_shown);
  if (last_shown) gtk_tree_path_free(last_shown);

  view.keep_places();
  gtk_icon_view_set_model(icon_view, nullptr);
  detached = true;
  detached_inserts.clear();
  detached_insert_id = g_signal_connect(
      store->gobj(), "row-inserted",
      G_CALLBACK(+[](GtkTreeModel*, GtkTreePath* path, GtkTreeIter*, gpointer self) {
        static_cast<IconViewPacing*>(self)->detached_inserts.push_back(
            gtk_tree_path_get_indices(path)[0]);
      }),
      this);
  return true;
}

void IconViewPacing::reattach() {
  if (!detached) return;
  detached = false;
  layout_due = true;
  g_signal_handler_disconnect(store->gobj(), detached_insert_id);
  detached_insert_id = 0;
  gtk_icon_view_set_model(view.gobj(), item_model->model());
  // The rows before the first insertion are the rows they were.
  view.restore_places(detached_inserts.empty()
                          ? store->children().size()
                          : static_cast<std::size_t>(*std::min_element(detached_inserts.begin(),
                                                                       detached_inserts.end())));
  toolkit_reaches::announce_inserted_rows(view.gobj(), detached_inserts);
  detached_inserts.clear();
  if (kept_cursor) {
    gtk_icon_view_set_cursor(view.gobj(), kept_cursor, kept_cursor_cell, FALSE);
    gtk_tree_path_free(kept_cursor);
    kept_cursor = nullptr;
    kept_cursor_cell = nullptr;
  }
}

void IconViewPacing::take_in_rest(const sigc::slot<void>& take_in) {
  if (deferred_take_in.connected()) return;
  // Below the redraw priority: the relayout and frame of the rows just taken in come first.
  deferred_take_in = Glib::signal_idle().connect(
      [take_in] {
        take_in();
        return false;
      },
      Glib::PRIORITY_DEFAULT_IDLE);
}

void IconViewPacing::pass_starts() {
  // Each row change makes the icon view forget every item's size and queue a relayout, so a
  // pass that changed k rows would cost k times the whole list. Its accessible would send one
  // event per row. The view's model holds the changes back; the store's other listeners still
  // see every row change.
  holding_view = item_model && held_passes();
  if (holding_view) {
    item_model->hold_row_changes();
    accessible_texts->hold();
  }
  any_changed = false;
  first_changed = 0;
  if (size_watch && holding_view) size_watch->begin();
}

void IconViewPacing::row_rewritten(int index, const std::string& old_markup,
                                   const std::string& new_markup) {
  if (!holding_view) return;
  if (size_watch) size_watch->note(index, old_markup, new_markup);
  accessible_texts->note(index);
  const auto i = static_cast<std::size_t>(index);
  if (!any_changed || i < first_changed) first_changed = i;
  any_changed = true;
}

std::size_t IconViewPacing::first_row_below_screen() const {
  constexpr std::size_t none = std::numeric_limits<std::size_t>::max();
  // Rows taken in or changed in size since the last frame are not laid out yet: where they
  // stand is not known.
  if (!item_model || !held_passes() || !timed_clock || layout_due || frame_due) return none;
  if (!gtk_widget_get_mapped(GTK_WIDGET(view.gobj()))) return none;
  GtkTreePath* first_shown = nullptr;
  GtkTreePath* last_shown = nullptr;
  if (!gtk_icon_view_get_visible_range(view.gobj(), &first_shown, &last_shown)) return none;
  const int last = gtk_tree_path_get_indices(last_shown)[0];
  gtk_tree_path_free(first_shown);
  gtk_tree_path_free(last_shown);
  return static_cast<std::size_t>(last) + 1;
}

void IconViewPacing::row_deferred(int index) {
  if (holding_view) accessible_texts->note(index);
}

bool IconViewPacing::pass_ends() {
  if (!holding_view) return false;
  holding_view = false;
  item_model->release_row_changes();
  accessible_texts->release();
  if (size_watch) size_watch->prepare_notes_later();
  if (!any_changed) return false;
  // When the items keep their sizes (numbers moving along, an unticked item beside taller
  // ones) the view is only drawn again.
  if (size_watch && size_watch->layout_holds()) {
    view.queue_draw();
    return false;
  }
  layout_due = true;
  relayout_view_from(static_cast<int>(first_changed));
  return true;
}

bool IconViewPacing::write_unseen(int index, const std::string& old_markup,
                                  const std::string& new_markup, const std::function<void()>& write,
                                  bool prove) {
  const bool held = item_model && item_model->holding_row_changes();
  if (item_model && !held) item_model->hold_row_changes();
  write();
  if (item_model && !held) item_model->release_row_changes();
  if (!prove) return true;
  return size_watch && size_watch->keeps_size(index, old_markup, new_markup);
}

void IconViewPacing::relayout_from(int index) {
  if (!item_model) return;
  layout_due = true;
  if (late_relayout.connected()) {
    late_relayout_from = std::min(late_relayout_from, index);
    return;
  }
  late_relayout_from = index;
  // Not on the spot: the rows may be read while the view lays out or draws.
  late_relayout = Glib::signal_idle().connect(
      [this] {
        relayout_view_from(late_relayout_from);
        return false;
      },
      Glib::PRIORITY_HIGH_IDLE);
}

void IconViewPacing::relayout_view_from(int index) {
  if (view.forget_sizes_from(static_cast<std::size_t>(index))) return;
  if (!item_model->pass_row_change(index)) view.queue_resize();
}

void IconViewPacing::redraw_only(const std::function<void()>& write) {
  const bool hold = item_model && held_passes();
  if (hold) item_model->hold_row_changes();
  write();
  if (!hold) return;
  item_model->release_row_changes();
  view.queue_draw();
}

void IconViewPacing::fix_cell_sizes() {
  if (!speed_ups) return;
  const auto fixed_size = [](Gtk::CellRenderer& cell) {
    int width = 0;
    int height = 0;
    cell.get_fixed_size(width, height);
    return std::pair(width, height);
  };
  const auto sizes_before = std::pair(fixed_size(check_cell), fixed_size(thumb_cell));
  // The check box looks the same on every row.
  fix_to_measured_size(check_cell, view);

  if (largest_width <= 0 || largest_height <= 0) {
    thumb_cell.set_fixed_size(-1, -1);
  } else {
    // A blank image as large as the largest thumbnail stands in for every row's image; the
    // icon view gives each row the height of its tallest item anyway.
    const Glib::RefPtr<Gdk::Pixbuf> sample =
        Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, false, 8, largest_width, largest_height);
    thumb_cell.property_pixbuf() = sample;
    fix_to_measured_size(thumb_cell, view);
    thumb_cell.property_pixbuf() = Glib::RefPtr<Gdk::Pixbuf>();
  }
  // Every item may change size with its cells: the view measures them all at its next layout.
  if (sizes_before != std::pair(fixed_size(check_cell), fixed_size(thumb_cell)))
    view.forget_layout();
}

void IconViewPacing::rescan_thumbnails() {
  if (!store) return;
  int width = 0;
  int height = 0;
  for (const auto& row : store->children()) {
    const Glib::RefPtr<Gdk::Pixbuf> image = row.get_value(thumbnail_column);
    if (!image) continue;
    width = std::max(width, image->get_width());
    height = std::max(height, image->get_height());
  }
  if (width == largest_width && height == largest_height) return;
  largest_width = width;
  largest_height = height;
  fix_cell_sizes();
}

void IconViewPacing::start_timing() {
  stop_timing();
  if (!timed_window) return;
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(timed_window->gobj()));
  if (!gdk_window) return;
  timed_clock = gdk_window_get_frame_clock(gdk_window);
  if (!timed_clock) return;
  g_object_ref(timed_clock);
  before_paint_id =
      g_signal_connect(timed_clock, "before-paint", G_CALLBACK(&on_before_paint), this);
  after_paint_id = g_signal_connect(timed_clock, "after-paint", G_CALLBACK(&on_after_paint), this);
}

void IconViewPacing::stop_timing() {
  if (!timed_clock) return;
  g_signal_handler_disconnect(timed_clock, before_paint_id);
  g_signal_handler_disconnect(timed_clock, after_paint_id);
  g_object_unref(timed_clock);
  timed_clock = nullptr;
  frame_started_us = 0;
  frame_due = false;
  after_paint_turn.disconnect();
  just_painted = false;
}

void IconViewPacing::on_before_paint(GdkFrameClock*, gpointer self) {
  static_cast<IconViewPacing*>(self)->frame_started_us = g_get_monotonic_time();
}

void IconViewPacing::on_after_paint(GdkFrameClock*, gpointer self) {
  auto* pacing = static_cast<IconViewPacing*>(self);
  pacing->frame_due = false;
  if (!pacing->late_relayout.connected()) pacing->layout_due = false;
  // Once the frame is out, a waiting take-in comes next, but after the input and the timers
  // that waited for the frame: a take-in asked for until then waits for that turn too, so the
  // main loop is never held by a frame and a take-in one after the other.
  pacing->just_painted = true;
  pacing->after_paint_turn.disconnect();
  pacing->after_paint_turn = Glib::signal_idle().connect(
      [pacing] {
        pacing->just_painted = false;
        if (pacing->after_frame) {
          pacing->deferred_take_in.disconnect();
          pacing->run_take_in_after_frame();
        }
        return false;
      },
      Glib::PRIORITY_DEFAULT);
  if (pacing->frame_started_us > 0)
    pacing->frame_painted(g_get_monotonic_time() - pacing->frame_started_us);
}
