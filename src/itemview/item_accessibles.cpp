/*
 * Holds one name and description per row of a list store and answers for the accessible items of
 * an icon view by row index. Once follow has sized the table and connected the row signals, the
 * handlers move entries as the rows move, so an index means the same row in both. In a pass,
 * describe stores texts and notes what differed; pass_ends then merges the notes by row and queues
 * the handed-out items they concern. Before follow the table is empty, so describe drops whatever
 * it is given.
 */
#include "itemview/item_accessibles.h"

#include <gtk/gtk.h>

#include <algorithm>

#include "itemview/shown_rows.h"

ItemAccessibles::ItemAccessibles(Gtk::IconView& view_)
    : view(view_), items_to_tell(sigc::ptr_fun(&ItemAccessibles::announce)) {}

ItemAccessibles::~ItemAccessibles() {
  // Null when follow was never called: no voice was given, no handler connected and no reference
  // taken.
  if (!store) return;
  toolkit_reaches::give_items_voice(view.gobj(), nullptr);
  // The handlers carry a plain pointer to this object, so they must go before it does, and while
  // the reference still keeps the store alive.
  for (const gulong id : handlers) g_signal_handler_disconnect(store, id);
  g_object_unref(store);
}

void ItemAccessibles::follow(const Glib::RefPtr<Gtk::ListStore>& list,
                             const sigc::slot<void, int>& toggle_, const std::string& description,
                             const std::string& keybinding) {
  store = GTK_TREE_MODEL(g_object_ref(list->gobj()));
  // Rows already in the store send no row-inserted, so they get their empty entries here: a store
  // of 5 rows starts with 5.
  texts.assign(static_cast<std::size_t>(gtk_tree_model_iter_n_children(store, nullptr)), Texts());
  handlers[0] = g_signal_connect(store, "row-inserted", G_CALLBACK(&on_row_inserted), this);
  handlers[1] = g_signal_connect(store, "row-deleted", G_CALLBACK(&on_row_deleted), this);
  handlers[2] = g_signal_connect(store, "rows-reordered", G_CALLBACK(&on_rows_reordered), this);
  toggle = toggle_;
  toggle_text = description;
  toggle_key = keybinding;
  // Last, so that an item asked from here on finds the table and the toggle in place.
  toolkit_reaches::give_items_voice(view.gobj(), this);
}

void ItemAccessibles::on_row_inserted(GtkTreeModel*, GtkTreePath* path, GtkTreeIter*,
                                      gpointer self) {
  auto& texts = static_cast<ItemAccessibles*>(self)->texts;
  const auto index = static_cast<std::size_t>(gtk_tree_path_get_indices(path)[0]);
  // A new row starts with empty texts, and the entries from its index on move up by one. An index
  // past the end appends.
  texts.insert(texts.begin() + static_cast<std::ptrdiff_t>(std::min(index, texts.size())), Texts());
}

void ItemAccessibles::on_row_deleted(GtkTreeModel*, GtkTreePath* path, gpointer self) {
  auto& texts = static_cast<ItemAccessibles*>(self)->texts;
  const auto index = static_cast<std::size_t>(gtk_tree_path_get_indices(path)[0]);
  if (index < texts.size()) texts.erase(texts.begin() + static_cast<std::ptrdiff_t>(index));
}

void ItemAccessibles::on_rows_reordered(GtkTreeModel*, GtkTreePath*, GtkTreeIter*,
                                        gpointer new_order, gpointer self) {
  auto& texts = static_cast<ItemAccessibles*>(self)->texts;
  // Row i of the new order was row new_order[i].
  const auto* order = static_cast<const gint*>(new_order);
  // A second deque, since moving within one would overwrite texts still to be moved. With rows A,
  // B, C and the order 2, 0, 1 the result is C, A, B.
  std::deque<Texts> moved(texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const auto from = static_cast<std::size_t>(order[i]);
    if (from < texts.size()) moved[i] = std::move(texts[from]);
  }
  texts.swap(moved);
}

void ItemAccessibles::describe(int index, const std::string& name, const std::string& description) {
  if (index < 0 || static_cast<std::size_t>(index) >= texts.size()) return;
  Texts& now = texts[static_cast<std::size_t>(index)];
  unsigned char change = 0;
  // Giving a row the text it already has notes nothing, so nobody is told of it.
  if (now.name != name) {
    now.name = name;
    change |= kName;
  }
  if (now.description != description) {
    now.description = description;
    change |= kDescription;
  }
  if (change) changed.emplace_back(index, change);
}

void ItemAccessibles::pass_ends() {
  if (changed.empty()) return;
  // The notes of one row are joined: kName (1) and kDescription (2) for the same index give 3, and
  // its item is queued once.
  std::vector<unsigned char> change_of(texts.size(), 0);
  for (const auto& [index, change] : changed)
    if (static_cast<std::size_t>(index) < change_of.size())
      change_of[static_cast<std::size_t>(index)] |= change;
  // Emptied before the return below, or changes nobody was there to hear would be told in a later
  // pass.
  changed.clear();
  // Only items someone asked for exist, and only those are told. (A client of the AT-SPI bridge
  // holds no reference of its own to the items it read: any of them may be held.)
  const toolkit_reaches::HandedOut* handed = toolkit_reaches::handed_out(view.gobj());
  if (!handed || handed->items.empty()) return;
  const ShownRows shown = shown_rows(view.gobj());
  std::vector<ItemTellingQueue::Item> now;
  std::vector<ItemTellingQueue::Item> later;
  for (AtkObject* item : handed->items) {
    if (toolkit_reaches::item_defunct(item)) continue;
    const int index = atk_object_get_index_in_parent(item);
    if (index < 0 || static_cast<std::size_t>(index) >= change_of.size()) continue;
    const unsigned char change = change_of[static_cast<std::size_t>(index)];
    if (!change) continue;
    (shown.holds(index) ? now : later).push_back({item, change});
  }
  // Telling may run handlers that hand out items: the list is not walked while telling.
  items_to_tell.tell(now, later);
}

void ItemAccessibles::announce(AtkObject* item, unsigned char what) {
  toolkit_reaches::announce_item_texts(item, what & kName, what & kDescription);
}

// The pointer is into the table, so it holds only until that text is rewritten or the rows change.
// Null for an index without a row.
const char* ItemAccessibles::item_name(int index) const {
  if (index < 0 || static_cast<std::size_t>(index) >= texts.size()) return nullptr;
  return texts[static_cast<std::size_t>(index)].name.c_str();
}

const char* ItemAccessibles::item_description(int index) const {
  if (index < 0 || static_cast<std::size_t>(index) >= texts.size()) return nullptr;
  return texts[static_cast<std::size_t>(index)].description.c_str();
}

void ItemAccessibles::toggle_item(int index) {
  if (toggle) toggle(index);
}
