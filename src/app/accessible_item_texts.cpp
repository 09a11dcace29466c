#include "app/accessible_item_texts.h"

#include <glibmm/main.h>
#include <gtk/gtk-a11y.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cstring>

#include "app/row_changed_handlers.h"

namespace {

// The items an icon view accessible has handed out and that still live, kept on it.
struct HandedOut {
  std::vector<AtkObject*> items;
  std::vector<AtkObject*> stale;  // items whose rows changed since their text was read
};

// Items brought up to date per idle call: a few milliseconds with a listener on the bus.
constexpr std::size_t kItemsPerIdle = 32;

constexpr const char* kHandedOutKey = "quenbrell-handed-out-items";

void item_gone(gpointer data, GObject* item) {
  auto* handed = static_cast<HandedOut*>(data);
  handed->items.erase(
      std::remove(handed->items.begin(), handed->items.end(), reinterpret_cast<AtkObject*>(item)),
      handed->items.end());
}

// Stops following item: it is gone from the list, or its row is (a defunct item's link to its
// row is left dangling, so nothing of it may be asked any more).
void let_go(HandedOut* handed, AtkObject* item) {
  g_object_weak_unref(G_OBJECT(item), item_gone, handed);
  g_signal_handlers_disconnect_by_data(item, handed);
  handed->items.erase(std::remove(handed->items.begin(), handed->items.end(), item),
                      handed->items.end());
  handed->stale.erase(std::remove(handed->stale.begin(), handed->stale.end(), item),
                      handed->stale.end());
}

void item_state_changed(AtkObject* item, const gchar* name, gboolean set, gpointer data) {
  if (set && name && std::strcmp(name, "defunct") == 0) let_go(static_cast<HandedOut*>(data), item);
}

void forget_handed_out(gpointer data) {
  auto* handed = static_cast<HandedOut*>(data);
  while (!handed->items.empty()) let_go(handed, handed->items.back());
  delete handed;
}

AtkObject* (*stock_ref_child)(AtkObject*, gint) = nullptr;

// The icon view accessible's own ref_child, noting every item it hands out.
AtkObject* noting_ref_child(AtkObject* accessible, gint index) {
  AtkObject* item = stock_ref_child(accessible, index);
  if (!item) return item;
  auto* handed = static_cast<HandedOut*>(g_object_get_data(G_OBJECT(accessible), kHandedOutKey));
  if (!handed) {
    handed = new HandedOut;
    g_object_set_data_full(G_OBJECT(accessible), kHandedOutKey, handed, forget_handed_out);
  }
  if (std::find(handed->items.begin(), handed->items.end(), item) == handed->items.end()) {
    handed->items.push_back(item);
    g_object_weak_ref(G_OBJECT(item), item_gone, handed);
    g_signal_connect(item, "state-change", G_CALLBACK(item_state_changed), handed);
  }
  return item;
}

// Follows the items of every icon view accessible from the first call on.
void follow_handed_out_items() {
  static const bool done = [] {
    auto* klass = static_cast<AtkObjectClass*>(g_type_class_ref(GTK_TYPE_ICON_VIEW_ACCESSIBLE));
    stock_ref_child = klass->ref_child;
    klass->ref_child = noting_ref_child;
    return true;
  }();
  (void)done;
}

}  // namespace

AccessibleItemTexts::AccessibleItemTexts(Gtk::IconView& view_) : view(view_) {
  follow_handed_out_items();
}

AccessibleItemTexts::~AccessibleItemTexts() { later.disconnect(); }

namespace {

// The row-changed handlers on model that are not blocked.
std::vector<gulong> row_handlers(GtkTreeModel* model) {
  const std::vector<gulong> ids = block_row_changed_handlers(model);
  unblock_handlers(model, ids);
  return ids;
}

}  // namespace

void AccessibleItemTexts::find_handler() {
  handler = 0;
  GtkTreeModel* model = gtk_icon_view_get_model(view.gobj());
  if (!model) return;
  // The accessible connects to the model when it is made: the one new handler is its own.
  const std::vector<gulong> before = row_handlers(model);
  gtk_widget_get_accessible(GTK_WIDGET(view.gobj()));
  std::vector<gulong> added;
  for (const gulong id : row_handlers(model))
    if (std::find(before.begin(), before.end(), id) == before.end()) added.push_back(id);
  if (added.size() == 1) handler = added.front();
}

bool AccessibleItemTexts::holds_items() const {
  AtkObject* accessible = gtk_widget_get_accessible(GTK_WIDGET(view.gobj()));
  const auto* handed =
      static_cast<const HandedOut*>(g_object_get_data(G_OBJECT(accessible), kHandedOutKey));
  if (!handed) return false;
  // The accessible keeps one reference to each item it made, and the toolkit's focus tracking
  // one more to the item of the cursor. An assistive technology that asked for items holds
  // references of its own: more than one item referenced twice, or one more than twice.
  int held_twice = 0;
  for (AtkObject* item : handed->items) {
    const guint references = G_OBJECT(item)->ref_count;
    if (references > 2 || (references == 2 && ++held_twice > 1)) return true;
  }
  return false;
}

void AccessibleItemTexts::hold() {
  held = false;
  wrote_any = false;
  written.clear();
  GtkTreeModel* model = gtk_icon_view_get_model(view.gobj());
  if (!model || handler == 0 || !g_signal_handler_is_connected(model, handler)) return;
  g_signal_handler_block(model, handler);
  held = true;
  written.assign(static_cast<std::size_t>(gtk_tree_model_iter_n_children(model, nullptr)), false);
}

void AccessibleItemTexts::note(int index) {
  if (!held) return;
  wrote_any = true;
  if (index >= 0 && static_cast<std::size_t>(index) < written.size())
    written[static_cast<std::size_t>(index)] = true;
}

void AccessibleItemTexts::release() {
  if (!held) return;
  GtkTreeModel* model = gtk_icon_view_get_model(view.gobj());
  held = false;
  g_signal_handler_unblock(model, handler);
  if (!wrote_any) return;
  AtkObject* accessible = gtk_widget_get_accessible(GTK_WIDGET(view.gobj()));
  auto* handed = static_cast<HandedOut*>(g_object_get_data(G_OBJECT(accessible), kHandedOutKey));
  // Items on screen are brought up to date now; the others, of which the bridge holds one for
  // every row it has announced, a few at a time while the main loop is idle.
  int first_shown = -1;
  int last_shown = -1;
  GtkTreePath* start = nullptr;
  GtkTreePath* end = nullptr;
  if (gtk_icon_view_get_visible_range(view.gobj(), &start, &end)) {
    first_shown = gtk_tree_path_get_indices(start)[0];
    last_shown = gtk_tree_path_get_indices(end)[0];
  }
  if (start) gtk_tree_path_free(start);
  if (end) gtk_tree_path_free(end);
  std::vector<int> now;
  if (handed) {
    for (AtkObject* item : handed->items) {
      const int index = atk_object_get_index_in_parent(item);
      if (index < 0 || static_cast<std::size_t>(index) >= written.size() ||
          !written[static_cast<std::size_t>(index)])
        continue;
      if (index >= first_shown && index <= last_shown)
        now.push_back(index);
      else if (std::find(handed->stale.begin(), handed->stale.end(), item) == handed->stale.end())
        handed->stale.push_back(item);
    }
  }
  if (now.empty()) g_signal_emit_by_name(accessible, "visible-data-changed");
  refresh_rows(now);
  if (handed && !handed->stale.empty() && !later.connected())
    later = Glib::signal_idle().connect(sigc::mem_fun(*this, &AccessibleItemTexts::refresh_some));
}

bool AccessibleItemTexts::refresh_some() {
  AtkObject* accessible = gtk_widget_get_accessible(GTK_WIDGET(view.gobj()));
  auto* handed = static_cast<HandedOut*>(g_object_get_data(G_OBJECT(accessible), kHandedOutKey));
  if (!handed) return false;
  std::vector<int> rows;
  while (!handed->stale.empty() && rows.size() < kItemsPerIdle) {
    const int index = atk_object_get_index_in_parent(handed->stale.back());
    handed->stale.pop_back();
    if (index >= 0) rows.push_back(index);
  }
  refresh_rows(rows);
  return !handed->stale.empty();
}

void AccessibleItemTexts::refresh_rows(const std::vector<int>& rows) {
  GtkTreeModel* model = gtk_icon_view_get_model(view.gobj());
  if (rows.empty() || !model || handler == 0) return;
  // The row change once more, for the accessible alone: it reads the item's text anew.
  const std::vector<gulong> others = row_handlers(model);
  for (const gulong id : others) g_signal_handler_block(model, id);
  g_signal_handler_unblock(model, handler);
  for (const int index : rows) {
    GtkTreeIter iter;
    if (!gtk_tree_model_iter_nth_child(model, &iter, nullptr, index)) continue;
    GtkTreePath* path = gtk_tree_path_new_from_indices(index, -1);
    gtk_tree_model_row_changed(model, path, &iter);
    gtk_tree_path_free(path);
  }
  g_signal_handler_block(model, handler);
  for (const gulong id : others) g_signal_handler_unblock(model, id);
}
