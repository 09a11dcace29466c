#include "itemview/toolkit_reaches.h"

#include <gtk/gtk-a11y.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "itemview/item_model.h"

namespace toolkit_reaches {
namespace {

constexpr const char* kHandedOutKey = "quenbrell-handed-out-items";
// Key of the include column (plus one, so that 0 means none) on a view that exposes it.
constexpr const char* kIncludeColumnKey = "quenbrell-include-column";

// The mark of an item gone defunct (see item_defunct).
GQuark defunct_quark() {
  static const GQuark quark = g_quark_from_static_string("quenbrell-item-defunct");
  return quark;
}

void item_gone(gpointer data, GObject* item) {
  auto* handed = static_cast<HandedOut*>(data);
  auto* gone = reinterpret_cast<AtkObject*>(item);
  handed->items.erase(std::remove(handed->items.begin(), handed->items.end(), gone),
                      handed->items.end());
}

// Stops following item: it is gone from the list, or its row is (a defunct item's link to its
// row is left dangling, so nothing of it may be asked any more).
void let_go(HandedOut* handed, AtkObject* item) {
  g_object_weak_unref(G_OBJECT(item), item_gone, handed);
  g_signal_handlers_disconnect_by_data(item, handed);
  item_gone(handed, G_OBJECT(item));
}

void item_state_changed(AtkObject* item, const gchar* name, gboolean set, gpointer data) {
  if (!set || !name || std::strcmp(name, "defunct") != 0) return;
  g_object_set_qdata(G_OBJECT(item), defunct_quark(), GINT_TO_POINTER(1));
  let_go(static_cast<HandedOut*>(data), item);
}

void forget_handed_out(gpointer data) {
  auto* handed = static_cast<HandedOut*>(data);
  while (!handed->items.empty()) let_go(handed, handed->items.back());
  delete handed;
}

// Notes item, handed out by accessible.
void note(AtkObject* accessible, AtkObject* item) {
  if (!item) return;
  auto* handed = static_cast<HandedOut*>(g_object_get_data(G_OBJECT(accessible), kHandedOutKey));
  if (!handed) {
    handed = new HandedOut;
    g_object_set_data_full(G_OBJECT(accessible), kHandedOutKey, handed, forget_handed_out);
  }
  if (std::find(handed->items.begin(), handed->items.end(), item) != handed->items.end()) return;
  handed->items.push_back(item);
  g_object_weak_ref(G_OBJECT(item), item_gone, handed);
  g_signal_connect(item, "state-change", G_CALLBACK(item_state_changed), handed);
}

AtkObject* (*stock_ref_child)(AtkObject*, gint) = nullptr;
AtkObject* (*stock_ref_at_point)(AtkComponent*, gint, gint, AtkCoordType) = nullptr;
AtkStateSet* (*stock_item_ref_state_set)(AtkObject*) = nullptr;

AtkStateSet* item_ref_state_set(AtkObject* item) {
  AtkStateSet* states = stock_item_ref_state_set(item);
  if (!states || atk_state_set_contains_state(states, ATK_STATE_DEFUNCT)) return states;
  AtkObject* parent = atk_object_get_parent(item);
  GtkWidget* widget = parent && GTK_IS_ACCESSIBLE(parent)
                          ? gtk_accessible_get_widget(GTK_ACCESSIBLE(parent))
                          : nullptr;
  if (!widget || !GTK_IS_ICON_VIEW(widget)) return states;
  const int column = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(widget), kIncludeColumnKey)) - 1;
  GtkTreeModel* model = gtk_icon_view_get_model(GTK_ICON_VIEW(widget));
  const int index = atk_object_get_index_in_parent(item);
  GtkTreeIter iter;
  if (column < 0 || !model || index < 0 ||
      !gtk_tree_model_iter_nth_child(model, &iter, nullptr, index))
    return states;
  gboolean included = FALSE;
  gtk_tree_model_get(model, &iter, column, &included, -1);
  atk_state_set_add_state(states, ATK_STATE_CHECKABLE);
  if (included)
    atk_state_set_add_state(states, ATK_STATE_CHECKED);
  else
    atk_state_set_remove_state(states, ATK_STATE_CHECKED);
  return states;
}

// The items' class is private: the first item handed out shows it, and its state query is
// wrapped once for the whole process.
void wrap_item_states(AtkObject* item) {
  if (!item || stock_item_ref_state_set) return;
  AtkObjectClass* item_class = ATK_OBJECT_GET_CLASS(item);
  if (!item_class->ref_state_set) return;
  stock_item_ref_state_set = item_class->ref_state_set;
  item_class->ref_state_set = item_ref_state_set;
}

// The accessible's ways of handing out items, each noting what it hands out. Its hit test
// makes its items without going through its ref_child.
AtkObject* noting_ref_child(AtkObject* accessible, gint index) {
  AtkObject* item = stock_ref_child(accessible, index);
  wrap_item_states(item);
  note(accessible, item);
  return item;
}

AtkObject* noting_ref_at_point(AtkComponent* component, gint x, gint y, AtkCoordType coords) {
  AtkObject* item = stock_ref_at_point(component, x, y, coords);
  wrap_item_states(item);
  note(ATK_OBJECT(component), item);
  return item;
}

// Key of the appends being announced on a view, while they are.
constexpr const char* kAppendsKey = "quenbrell-appends-announced";

// The appends announced on a view: its model, its accessible and the accessible's own handler
// of inserted rows there, held while a row appended at the end goes in.
struct AppendsAnnounced {
  GtkTreeModel* model = nullptr;  // referenced
  AtkObject* accessible = nullptr;
  gulong stock_handler = 0;
  gulong deciding = 0;
  gulong announcing = 0;
  bool held = false;             // the stock handler is blocked now
  bool appended_before = false;  // a row was appended since the start
  bool announce = false;         // the row going in now is announced here
};

// The accessible's handler of inserted rows on model, or 0. The view and its accessible both
// listen with the view as their data, the view from when it got the model, its accessible from
// the moment it learned of that (it connects last).
gulong accessible_insert_handler(GtkTreeModel* model, GtkIconView* view) {
  const guint signal = g_signal_lookup("row-inserted", GTK_TYPE_TREE_MODEL);
  const auto match = static_cast<GSignalMatchType>(G_SIGNAL_MATCH_ID | G_SIGNAL_MATCH_DATA |
                                                   G_SIGNAL_MATCH_UNBLOCKED);
  std::vector<gulong> found;
  while (found.size() < 3) {
    const gulong id = g_signal_handler_find(model, match, signal, 0, nullptr, nullptr, view);
    if (id == 0) break;
    found.push_back(id);
    g_signal_handler_block(model, id);
  }
  for (const gulong id : found) g_signal_handler_unblock(model, id);
  return found.size() == 2 ? std::max(found[0], found[1]) : 0;
}

void stop_announcing(gpointer data) {
  auto* appends = static_cast<AppendsAnnounced*>(data);
  if (appends->held) g_signal_handler_unblock(appends->model, appends->stock_handler);
  g_signal_handler_disconnect(appends->model, appends->deciding);
  g_signal_handler_disconnect(appends->model, appends->announcing);
  g_object_unref(appends->model);
  delete appends;
}

// Runs before any handler connected after (the accessible's is): holds the accessible's handler
// for a row appended at the end, lets it through for any other.
void decide_on_insert(GtkTreeModel* model, GtkTreePath* path, GtkTreeIter*, gpointer data) {
  auto* appends = static_cast<AppendsAnnounced*>(data);
  const int index = gtk_tree_path_get_indices(path)[0];
  const bool appended = index + 1 == gtk_tree_model_iter_n_children(model, nullptr);
  const bool hold = appended && appends->appended_before;
  if (appended) appends->appended_before = true;
  if (hold != appends->held) {
    if (hold)
      g_signal_handler_block(model, appends->stock_handler);
    else
      g_signal_handler_unblock(model, appends->stock_handler);
    appends->held = hold;
  }
  appends->announce = hold;
}

// Key of the rows appended and not yet announced on a view.
constexpr const char* kWaitingKey = "quenbrell-appends-waiting";

// Rows appended whose announcement waits, at their places now, which rows inserted or deleted
// before them move.
struct AppendsWaiting {
  GtkTreeModel* model = nullptr;  // referenced
  AtkObject* accessible = nullptr;
  std::vector<int> rows;
  gulong inserted = 0;
  gulong deleted = 0;
};

void stop_waiting(gpointer data) {
  auto* waiting = static_cast<AppendsWaiting*>(data);
  g_signal_handler_disconnect(waiting->model, waiting->inserted);
  g_signal_handler_disconnect(waiting->model, waiting->deleted);
  g_object_unref(waiting->model);
  delete waiting;
}

void waiting_row_inserted(GtkTreeModel*, GtkTreePath* path, GtkTreeIter*, gpointer data) {
  const int index = gtk_tree_path_get_indices(path)[0];
  for (int& row : static_cast<AppendsWaiting*>(data)->rows)
    if (row >= index) ++row;
}

void waiting_row_deleted(GtkTreeModel*, GtkTreePath* path, gpointer data) {
  const int index = gtk_tree_path_get_indices(path)[0];
  std::vector<int>& rows = static_cast<AppendsWaiting*>(data)->rows;
  rows.erase(std::remove(rows.begin(), rows.end(), index), rows.end());
  for (int& row : rows)
    if (row > index) --row;
}

// Runs after the view's handler has made the row's item: the row is announced as the
// accessible would have, once the names of the rows taken in are written
// (announce_waiting_appends), so that its item is made with them.
void announce_insert(GtkTreeModel* model, GtkTreePath* path, GtkTreeIter*, gpointer data) {
  auto* appends = static_cast<AppendsAnnounced*>(data);
  if (!appends->announce) return;
  appends->announce = false;
  GObject* view = G_OBJECT(gtk_accessible_get_widget(GTK_ACCESSIBLE(appends->accessible)));
  if (!view) return;
  auto* waiting = static_cast<AppendsWaiting*>(g_object_get_data(view, kWaitingKey));
  if (!waiting) {
    waiting = new AppendsWaiting;
    waiting->model = GTK_TREE_MODEL(g_object_ref(model));
    waiting->accessible = appends->accessible;
    waiting->inserted =
        g_signal_connect(model, "row-inserted", G_CALLBACK(waiting_row_inserted), waiting);
    waiting->deleted =
        g_signal_connect(model, "row-deleted", G_CALLBACK(waiting_row_deleted), waiting);
    g_object_set_data_full(view, kWaitingKey, waiting, stop_waiting);
  }
  waiting->rows.push_back(gtk_tree_path_get_indices(path)[0]);
}

// A view over a list of two rows (a text, a flag) for the probes, through an item model, in a
// window that is never on screen.
struct ProbeView {
  ProbeView() {
    store = GTK_TREE_MODEL(gtk_list_store_new(2, G_TYPE_STRING, G_TYPE_BOOLEAN));
    for (const char* text : {"a", "b"}) {
      GtkTreeIter iter;
      gtk_list_store_insert_with_values(GTK_LIST_STORE(store), &iter, -1, 0, text, 1, TRUE, -1);
    }
    front = new ItemModel(store);
    view = GTK_WIDGET(g_object_ref_sink(gtk_icon_view_new()));
    GtkCellRenderer* text = gtk_cell_renderer_text_new();
    gtk_cell_layout_pack_start(GTK_CELL_LAYOUT(view), text, FALSE);
    gtk_cell_layout_add_attribute(GTK_CELL_LAYOUT(view), text, "text", 0);
    gtk_icon_view_set_model(GTK_ICON_VIEW(view), front->model());
    accessible = gtk_widget_get_accessible(view);
    window = gtk_offscreen_window_new();
    gtk_container_add(GTK_CONTAINER(window), view);
    gtk_widget_show_all(window);
  }
  ~ProbeView() {
    gtk_widget_destroy(window);
    g_object_unref(view);
    delete front;
    g_object_unref(store);
  }
  ProbeView(const ProbeView&) = delete;
  ProbeView& operator=(const ProbeView&) = delete;

  // The text of row index's item as the accessible tells it.
  std::string item_text(int index) {
    AtkObject* item = atk_object_ref_accessible_child(accessible, index);
    if (!item || !ATK_IS_TEXT(item)) {
      if (item) g_object_unref(item);
      return "(none)";
    }
    gchar* text = atk_text_get_text(ATK_TEXT(item), 0, -1);
    std::string out = text ? text : "";
    g_free(text);
    g_object_unref(item);
    return out;
  }
  void set_text(int index, const char* text) {
    GtkTreeIter iter;
    gtk_tree_model_iter_nth_child(store, &iter, nullptr, index);
    gtk_list_store_set(GTK_LIST_STORE(store), &iter, 0, text, -1);
  }
  // How often the view reads a row's cells while the window lays out what it has to.
  int rows_measured() {
    int applied = 0;
    GtkCellArea* area = gtk_cell_layout_get_area(GTK_CELL_LAYOUT(view));
    const gulong id = g_signal_connect_swapped(area, "apply-attributes",
                                               G_CALLBACK(+[](int* count) { ++*count; }), &applied);
    gtk_container_check_resize(GTK_CONTAINER(window));
    g_signal_handler_disconnect(area, id);
    return applied;
  }

  GtkTreeModel* store;
  ItemModel* front;
  GtkWidget* view;
  AtkObject* accessible;
  GtkWidget* window;
};

bool probe_items_kept_once(ProbeView& probe) {
  AtkObject* first = atk_object_ref_accessible_child(probe.accessible, 0);
  AtkObject* again = atk_object_ref_accessible_child(probe.accessible, 0);
  if (!first || !again) return false;
  const bool same = first == again && G_OBJECT(first)->ref_count == 3;
  g_object_unref(again);
  g_object_unref(first);
  return same && G_OBJECT(first)->ref_count == 1;
}

bool probe_child_path(ProbeView& probe) {
  if (probe.item_text(0) != "a") return false;
  probe.rows_measured();  // the view is laid out from now on
  probe.front->hold_row_changes();
  probe.set_text(0, "wider text");
  probe.front->release_row_changes();
  refresh_item_text(probe.front->model(), 0);
  const bool accessible_heard = probe.item_text(0) == "wider text";
  const bool view_unaware = probe.rows_measured() == 0;
  // The probe sees a change the view hears of.
  probe.front->pass_row_change(0);
  const bool view_hears_rows = probe.rows_measured() > 0;
  return accessible_heard && view_unaware && view_hears_rows;
}

// Collects the indices accessible announces as added into rows; returns the handler's id.
gulong collect_additions(AtkObject* accessible, std::vector<int>* rows) {
  return g_signal_connect_swapped(accessible, "children-changed::add",
                                  G_CALLBACK(+[](std::vector<int>* added, guint index, gpointer) {
                                    added->push_back(static_cast<int>(index));
                                  }),
                                  rows);
}

bool probe_announcements(ProbeView& probe) {
  std::vector<int> announced;
  const gulong id = collect_additions(probe.accessible, &announced);
  GtkTreeIter iter;
  gtk_list_store_insert_with_values(GTK_LIST_STORE(probe.store), &iter, -1, 0, "c", 1, TRUE, -1);
  const bool inserted = announced == std::vector<int>{2};
  announced.clear();
  gtk_icon_view_set_model(GTK_ICON_VIEW(probe.view), nullptr);
  gtk_list_store_insert_with_values(GTK_LIST_STORE(probe.store), &iter, -1, 0, "d", 1, TRUE, -1);
  gtk_icon_view_set_model(GTK_ICON_VIEW(probe.view), probe.front->model());
  const bool reread_silently = announced.empty();
  g_signal_handler_disconnect(probe.accessible, id);
  return inserted && reread_silently && atk_object_get_n_accessible_children(probe.accessible) == 4;
}

// Rows appended and inserted at the top while an assistive technology holds items, announced
// alone: each is announced once at its index, and every item reads its own row afterwards.
bool probe_appends_alone() {
  ProbeView probe;
  std::vector<AtkObject*> held;
  for (int i = 0; i < 2; ++i) held.push_back(atk_object_ref_accessible_child(probe.accessible, i));
  std::vector<int> announced;
  const gulong id = collect_additions(probe.accessible, &announced);
  GtkTreeIter iter;
  const auto insert = [&](int position, const char* text) {
    gtk_list_store_insert_with_values(GTK_LIST_STORE(probe.store), &iter, position, 0, text, 1,
                                      TRUE, -1);
    // The item of each new row is made at once, as the accessibility bridge makes it.
    const int index =
        position < 0 ? gtk_tree_model_iter_n_children(probe.store, nullptr) - 1 : position;
    held.push_back(atk_object_ref_accessible_child(probe.accessible, index));
  };
  GtkIconView* view = GTK_ICON_VIEW(probe.view);
  begin_announcing_appends(view);
  const bool holding = g_object_get_data(G_OBJECT(view), kAppendsKey) != nullptr;
  insert(-1, "c");
  insert(-1, "d");
  insert(-1, "e");
  insert(0, "top");
  insert(-1, "f");
  end_announcing_appends(view);
  announce_waiting_appends(view);
  insert(1, "second");
  g_signal_handler_disconnect(probe.accessible, id);
  // c goes the accessible's own way, as top and second do; d, e and f wait for the end, where
  // top has moved them one on.
  bool right = holding && announced == std::vector<int>{2, 0, 4, 5, 6, 1};
  const std::vector<std::string> rows{"top", "second", "a", "b", "c", "d", "e", "f"};
  for (std::size_t i = 0; i < rows.size(); ++i)
    right = right && probe.item_text(static_cast<int>(i)) == rows[i];
  const std::vector<int> places{2, 3, 4, 5, 6, 0, 7, 1};
  for (std::size_t i = 0; i < held.size(); ++i) {
    right = right && held[i] && atk_object_get_index_in_parent(held[i]) == places[i];
    if (held[i]) g_object_unref(held[i]);
  }
  return right;
}

bool probe_item_states(ProbeView& probe) {
  expose_item_include_state(GTK_ICON_VIEW(probe.view), 1);
  AtkObject* item = atk_object_ref_accessible_child(probe.accessible, 1);
  if (!item) return false;
  AtkStateSet* states = atk_object_ref_state_set(item);
  const bool checked = states && atk_state_set_contains_state(states, ATK_STATE_CHECKABLE) &&
                       atk_state_set_contains_state(states, ATK_STATE_CHECKED);
  if (states) g_object_unref(states);
  g_object_unref(item);
  return checked;
}

// A list store row as GTK keeps it: one node per column, the row's sequence item pointing at the
// first. The layout of GTK's private tree data list, checked by probe_list_rows() before use.
struct DataNode {
  DataNode* next;
  union {
    gint v_int;
    gint64 v_int64;
    gdouble v_double;
    gpointer v_pointer;
  } data;
};

// Whether a list store's rows read in place as through the store, on a store of its own.
bool probe_list_rows() {
  GType types[] = {G_TYPE_INT, G_TYPE_STRING, G_TYPE_STRING};
  GtkListStore* probe = gtk_list_store_newv(3, types);
  GtkTreeIter iter;
  gtk_list_store_insert_with_values(probe, &iter, 0, 0, 7, 1, "first", 2, "second", -1);
  gchar* second = nullptr;
  gtk_tree_model_get(GTK_TREE_MODEL(probe), &iter, 2, &second, -1);
  const char* read = list_store_string(&iter, 2);
  const char* first = list_store_string(&iter, 1);
  const bool same =
      second && read && first && std::strcmp(second, read) == 0 && std::strcmp(first, "first") == 0;
  gtk_list_store_set(probe, &iter, 2, nullptr, -1);
  const bool none = same && list_store_string(&iter, 2) == nullptr;
  g_free(second);
  g_object_unref(probe);
  return none;
}

Assumptions probe_all() {
  follow_handed_out_items();
  Assumptions found;
  ProbeView probe;
  found.items_kept_once = probe_items_kept_once(probe);
  found.child_path_reaches_accessible_alone = probe_child_path(probe);
  found.inserted_rows_announced = probe_announcements(probe);
  found.item_states_wrappable = probe_item_states(probe);
  found.appends_announced_alone = probe_appends_alone();
  found.list_rows_read_in_place = probe_list_rows();
  return found;
}

}  // namespace

const Assumptions& assumptions() {
  static const Assumptions found = probe_all();
  return found;
}

const char* list_store_string(GtkTreeIter* iter, int column) {
  auto* node = static_cast<DataNode*>(g_sequence_get(static_cast<GSequenceIter*>(iter->user_data)));
  for (int i = 0; node && i < column; ++i) node = node->next;
  return node ? static_cast<const char*>(node->data.v_pointer) : nullptr;
}

void follow_handed_out_items() {
  static const bool done = [] {
    // Kept for the life of the process, like the class itself.
    auto* view_class = ATK_OBJECT_CLASS(g_type_class_ref(GTK_TYPE_ICON_VIEW_ACCESSIBLE));
    stock_ref_child = view_class->ref_child;
    view_class->ref_child = noting_ref_child;
    auto* component =
        static_cast<AtkComponentIface*>(g_type_interface_peek(view_class, ATK_TYPE_COMPONENT));
    if (component && component->ref_accessible_at_point) {
      stock_ref_at_point = component->ref_accessible_at_point;
      component->ref_accessible_at_point = noting_ref_at_point;
    }
    return true;
  }();
  (void)done;
}

HandedOut* handed_out(GtkIconView* view) {
  AtkObject* accessible = gtk_widget_get_accessible(GTK_WIDGET(view));
  return static_cast<HandedOut*>(g_object_get_data(G_OBJECT(accessible), kHandedOutKey));
}

bool items_held(GtkIconView* view) {
  const HandedOut* handed = handed_out(view);
  if (!handed) return false;
  // The accessible keeps one reference to each item it made, and the toolkit's focus tracking
  // one more to the item of the cursor. An assistive technology that asked for items holds
  // references of its own: an item referenced twice that is not the cursor's, more than one
  // referenced twice, or one more than twice.
  GtkTreePath* cursor_path = nullptr;
  int cursor = -1;
  if (gtk_icon_view_get_cursor(view, &cursor_path, nullptr) && cursor_path)
    cursor = gtk_tree_path_get_indices(cursor_path)[0];
  if (cursor_path) gtk_tree_path_free(cursor_path);
  int held_twice = 0;
  for (AtkObject* item : handed->items) {
    const guint references = G_OBJECT(item)->ref_count;
    if (references > 2) return true;
    if (references == 2 && (++held_twice > 1 || atk_object_get_index_in_parent(item) != cursor))
      return true;
  }
  return false;
}

void refresh_item_text(GtkTreeModel* model, int index) {
  GtkTreeIter iter;
  if (!model || !gtk_tree_model_iter_nth_child(model, &iter, nullptr, index)) return;
  // The view ignores changes below its rows; its accessible reads the first index alone.
  GtkTreePath* path = gtk_tree_path_new_from_indices(index, 0, -1);
  gtk_tree_model_row_changed(model, path, &iter);
  gtk_tree_path_free(path);
}

void announce_inserted_rows(GtkIconView* view, const std::vector<int>& rows) {
  // Each row's place now: a row inserted later at or before it moved it on. Rows appended one
  // after another move none.
  std::vector<int> places;
  places.reserve(rows.size());
  int last = -1;  // the furthest place so far
  for (const int index : rows) {
    if (index <= last) {
      for (int& place : places)
        if (place >= index) ++place;
      ++last;
    } else {
      last = index;
    }
    places.push_back(index);
  }
  // In the order of their places, each announcement is at the place its row has among those
  // announced before it and the rows that were there already.
  std::sort(places.begin(), places.end());
  AtkObject* accessible = gtk_widget_get_accessible(GTK_WIDGET(view));
  for (const int index : places)
    g_signal_emit_by_name(accessible, "children-changed::add", index, nullptr);
}

void begin_announcing_appends(GtkIconView* view) {
  GtkTreeModel* model = gtk_icon_view_get_model(view);
  if (!model) return;
  AtkObject* accessible = gtk_widget_get_accessible(GTK_WIDGET(view));
  const gulong stock = accessible_insert_handler(model, view);
  if (stock == 0) return;
  auto* appends = new AppendsAnnounced;
  appends->model = GTK_TREE_MODEL(g_object_ref(model));
  appends->accessible = accessible;
  appends->stock_handler = stock;
  appends->deciding =
      g_signal_connect(model, "row-inserted", G_CALLBACK(decide_on_insert), appends);
  appends->announcing =
      g_signal_connect_after(model, "row-inserted", G_CALLBACK(announce_insert), appends);
  g_object_set_data_full(G_OBJECT(view), kAppendsKey, appends, stop_announcing);
}

void end_announcing_appends(GtkIconView* view) {
  g_object_set_data(G_OBJECT(view), kAppendsKey, nullptr);
}

void announce_waiting_appends(GtkIconView* view) {
  auto* waiting = static_cast<AppendsWaiting*>(g_object_steal_data(G_OBJECT(view), kWaitingKey));
  if (!waiting) return;
  // The rows are taken first: announcing makes items, and handlers of the announcement may
  // change the list.
  const std::vector<int> rows = std::move(waiting->rows);
  AtkObject* accessible = waiting->accessible;
  stop_waiting(waiting);
  for (const int index : rows)
    g_signal_emit_by_name(accessible, "children-changed::add", index, nullptr);
}

void expose_item_include_state(GtkIconView* view, int include_column) {
  follow_handed_out_items();
  g_object_set_data(G_OBJECT(view), kIncludeColumnKey, GINT_TO_POINTER(include_column + 1));
}

void announce_item_include_state(GtkIconView* view, int index, bool included) {
  AtkObject* accessible = gtk_widget_get_accessible(GTK_WIDGET(view));
  AtkObject* item = accessible ? atk_object_ref_accessible_child(accessible, index) : nullptr;
  if (!item) return;
  atk_object_notify_state_change(item, ATK_STATE_CHECKED, included);
  g_object_unref(item);
}

}  // namespace toolkit_reaches

namespace toolkit_reaches {
namespace {

// Key of the voice on a view whose items answer to one.
constexpr const char* kVoiceKey = "quenbrell-item-voice";

// The items' private class, as the probe's first item shows it, and its stock queries.
GType voiced_item_type = 0;
const gchar* (*stock_item_get_name)(AtkObject*) = nullptr;
const gchar* (*stock_item_get_description)(AtkObject*) = nullptr;
gint (*stock_n_actions)(AtkAction*) = nullptr;
gboolean (*stock_do_action)(AtkAction*, gint) = nullptr;
const gchar* (*stock_action_name)(AtkAction*, gint) = nullptr;
const gchar* (*stock_action_description)(AtkAction*, gint) = nullptr;
const gchar* (*stock_action_keybinding)(AtkAction*, gint) = nullptr;
gboolean (*stock_set_action_description)(AtkAction*, gint, const gchar*) = nullptr;

// A defunct item's link to its row dangles: every item of the class is marked as it goes
// defunct, whoever handed it out, so that nothing of its row is asked of it any more.
gboolean mark_defunct(GSignalInvocationHint*, guint n_values, const GValue* values, gpointer) {
  if (n_values < 3 || !G_VALUE_HOLDS_OBJECT(&values[0])) return TRUE;
  auto* object = static_cast<GObject*>(g_value_get_object(&values[0]));
  if (!object || G_TYPE_FROM_INSTANCE(object) != voiced_item_type) return TRUE;
  const gchar* state = G_VALUE_HOLDS_STRING(&values[1]) ? g_value_get_string(&values[1]) : nullptr;
  const bool set = G_VALUE_HOLDS_BOOLEAN(&values[2]) && g_value_get_boolean(&values[2]);
  if (set && state && std::strcmp(state, "defunct") == 0)
    g_object_set_qdata(object, defunct_quark(), GINT_TO_POINTER(1));
  return TRUE;
}

// The voice item answers to, with the item's index and view; null for GTK's own.
ItemVoice* voice_of(AtkObject* item, int* index, GtkIconView** view) {
  if (!item || item_defunct(item)) return nullptr;
  AtkObject* parent = atk_object_get_parent(item);
  GtkWidget* widget = parent && GTK_IS_ACCESSIBLE(parent)
                          ? gtk_accessible_get_widget(GTK_ACCESSIBLE(parent))
                          : nullptr;
  if (!widget || !GTK_IS_ICON_VIEW(widget)) return nullptr;
  auto* voice = static_cast<ItemVoice*>(g_object_get_data(G_OBJECT(widget), kVoiceKey));
  if (!voice) return nullptr;
  *index = atk_object_get_index_in_parent(item);
  *view = GTK_ICON_VIEW(widget);
  return *index >= 0 ? voice : nullptr;
}

// Whether view's model is telling of a row change: the view's accessible then reads the row's
// item text again, but only for an item without a name of its own.
bool row_change_under_way(GtkIconView* view) {
  static const guint row_changed = g_signal_lookup("row-changed", GTK_TYPE_TREE_MODEL);
  GtkTreeModel* model = gtk_icon_view_get_model(view);
  GSignalInvocationHint* hint = model ? g_signal_get_invocation_hint(model) : nullptr;
  return hint && hint->signal_id == row_changed;
}

const gchar* voiced_name(AtkObject* item) {
  int index = -1;
  GtkIconView* view = nullptr;
  ItemVoice* voice = voice_of(item, &index, &view);
  const char* name = voice && !row_change_under_way(view) ? voice->item_name(index) : nullptr;
  return name && *name ? name : stock_item_get_name(item);
}

const gchar* voiced_description(AtkObject* item) {
  int index = -1;
  GtkIconView* view = nullptr;
  ItemVoice* voice = voice_of(item, &index, &view);
  const char* description = voice ? voice->item_description(index) : nullptr;
  return description && *description ? description : stock_item_get_description(item);
}

// The toggle comes after GTK's own actions; the voice of action's item when i names it.
ItemVoice* toggle_voice(AtkAction* action, gint i, int* index) {
  if (i != stock_n_actions(action)) return nullptr;
  GtkIconView* view = nullptr;
  return voice_of(ATK_OBJECT(action), index, &view);
}

gint voiced_n_actions(AtkAction* action) {
  const gint stock = stock_n_actions(action);
  int index = -1;
  GtkIconView* view = nullptr;
  return voice_of(ATK_OBJECT(action), &index, &view) ? stock + 1 : stock;
}

gboolean voiced_do_action(AtkAction* action, gint i) {
  int index = -1;
  if (ItemVoice* voice = toggle_voice(action, i, &index)) {
    voice->toggle_item(index);
    return TRUE;
  }
  return stock_do_action ? stock_do_action(action, i) : FALSE;
}

const gchar* voiced_action_name(AtkAction* action, gint i) {
  int index = -1;
  if (toggle_voice(action, i, &index)) return kToggleActionName;
  return stock_action_name ? stock_action_name(action, i) : nullptr;
}

const gchar* voiced_action_description(AtkAction* action, gint i) {
  int index = -1;
  if (ItemVoice* voice = toggle_voice(action, i, &index)) return voice->toggle_description();
  return stock_action_description ? stock_action_description(action, i) : nullptr;
}

const gchar* voiced_action_keybinding(AtkAction* action, gint i) {
  int index = -1;
  if (ItemVoice* voice = toggle_voice(action, i, &index)) return voice->toggle_keybinding();
  return stock_action_keybinding ? stock_action_keybinding(action, i) : nullptr;
}

gboolean voiced_set_action_description(AtkAction* action, gint i, const gchar* description) {
  int index = -1;
  if (toggle_voice(action, i, &index)) return FALSE;
  return stock_set_action_description ? stock_set_action_description(action, i, description)
                                      : FALSE;
}

void wrap_item_names(AtkObjectClass* item_class) {
  stock_item_get_name = item_class->get_name;
  stock_item_get_description = item_class->get_description;
  item_class->get_name = voiced_name;
  item_class->get_description = voiced_description;
}

void unwrap_item_names(AtkObjectClass* item_class) {
  item_class->get_name = stock_item_get_name;
  item_class->get_description = stock_item_get_description;
}

void wrap_item_actions(AtkActionIface* action) {
  stock_n_actions = action->get_n_actions;
  stock_do_action = action->do_action;
  stock_action_name = action->get_name;
  stock_action_description = action->get_description;
  stock_action_keybinding = action->get_keybinding;
  stock_set_action_description = action->set_description;
  action->get_n_actions = voiced_n_actions;
  action->do_action = voiced_do_action;
  action->get_name = voiced_action_name;
  action->get_description = voiced_action_description;
  action->get_keybinding = voiced_action_keybinding;
  action->set_description = voiced_set_action_description;
}

void unwrap_item_actions(AtkActionIface* action) {
  action->get_n_actions = stock_n_actions;
  action->do_action = stock_do_action;
  action->get_name = stock_action_name;
  action->get_description = stock_action_description;
  action->get_keybinding = stock_action_keybinding;
  action->set_description = stock_set_action_description;
}

// Answers for the first item of the probe's view only, and notes the toggles.
struct ProbeVoice : ItemVoice {
  const char* item_name(int index) const override { return index == 0 ? "probe name" : nullptr; }
  const char* item_description(int index) const override {
    return index == 0 ? "probe description" : nullptr;
  }
  const char* toggle_description() const override { return "probe toggle"; }
  const char* toggle_keybinding() const override { return "probe key"; }
  void toggle_item(int index) override { toggled.push_back(index); }
  std::vector<int> toggled;
};

bool equal(const char* text, const char* expected) {
  return text && std::strcmp(text, expected) == 0;
}

VoiceAssumptions probe_voice() {
  VoiceAssumptions found;
  ProbeView probe;
  AtkObject* item = atk_object_ref_accessible_child(probe.accessible, 0);
  if (!item) return found;
  voiced_item_type = G_TYPE_FROM_INSTANCE(item);
  g_signal_add_emission_hook(g_signal_lookup("state-change", ATK_TYPE_OBJECT), 0, mark_defunct,
                             nullptr, nullptr);
  AtkObjectClass* item_class = ATK_OBJECT_GET_CLASS(item);
  auto* action = static_cast<AtkActionIface*>(g_type_interface_peek(item_class, ATK_TYPE_ACTION));
  const bool names_found = item_class->get_name && item_class->get_description;
  const bool activate_alone = action && action->get_n_actions && action->get_name &&
                              action->get_n_actions(ATK_ACTION(item)) == 1 &&
                              equal(action->get_name(ATK_ACTION(item), 0), "activate");
  if (names_found) wrap_item_names(item_class);
  if (activate_alone) wrap_item_actions(action);
  ProbeVoice voice;
  g_object_set_data(G_OBJECT(probe.view), kVoiceKey, &voice);

  if (names_found) {
    const bool answered = equal(atk_object_get_name(item), "probe name") &&
                          equal(atk_object_get_description(item), "probe description");
    // The row change reaches the view's accessible through its model, the probe's item model.
    probe.set_text(0, "changed");
    found.names_wrappable = answered && probe.item_text(0) == "changed";
    if (!found.names_wrappable) unwrap_item_names(item_class);
  }
  if (activate_alone) {
    AtkAction* actions = ATK_ACTION(item);
    found.toggle_addable = atk_action_get_n_actions(actions) == 2 &&
                           equal(atk_action_get_name(actions, 0), "activate") &&
                           equal(atk_action_get_name(actions, 1), kToggleActionName) &&
                           equal(atk_action_get_description(actions, 1), "probe toggle") &&
                           equal(atk_action_get_keybinding(actions, 1), "probe key") &&
                           atk_action_do_action(actions, 1) && voice.toggled == std::vector<int>{0};
    if (!found.toggle_addable) unwrap_item_actions(action);
  }
  g_object_set_data(G_OBJECT(probe.view), kVoiceKey, nullptr);
  g_object_unref(item);
  return found;
}

}  // namespace

const VoiceAssumptions& voice_assumptions() {
  static const VoiceAssumptions found = probe_voice();
  return found;
}

void give_items_voice(GtkIconView* view, ItemVoice* voice) {
  voice_assumptions();
  g_object_set_data(G_OBJECT(view), kVoiceKey, voice);
}

bool item_defunct(AtkObject* item) {
  return g_object_get_qdata(G_OBJECT(item), defunct_quark()) != nullptr;
}

void announce_item_texts(AtkObject* item, bool name, bool description) {
  // The object tells the change as "property-change", reading the new value through the
  // wrapped queries.
  if (name) g_object_notify(G_OBJECT(item), "accessible-name");
  if (description) g_object_notify(G_OBJECT(item), "accessible-description");
}

}  // namespace toolkit_reaches
