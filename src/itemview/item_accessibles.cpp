#include "itemview/item_accessibles.h"

#include <glibmm/main.h>
#include <gtk/gtk.h>

#include <algorithm>

#include "itemview/shown_rows.h"

namespace {

// Items told per idle call: a few milliseconds with a listener on the bus.
constexpr std::size_t kItemsPerIdle = 32;

}  // namespace

ItemAccessibles::ItemAccessibles(Gtk::IconView& view_) : view(view_) {}

ItemAccessibles::~ItemAccessibles() {
  later.disconnect();
  for (auto& waiting : later_items) g_weak_ref_clear(&waiting.first);
  if (!store) return;
  toolkit_reaches::give_items_voice(view.gobj(), nullptr);
  for (const gulong id : handlers) g_signal_handler_disconnect(store, id);
  g_object_unref(store);
}

void ItemAccessibles::follow(const Glib::RefPtr<Gtk::ListStore>& list,
                             const sigc::slot<void, int>& toggle_, const std::string& description,
                             const std::string& keybinding) {
  store = GTK_TREE_MODEL(g_object_ref(list->gobj()));
  texts.assign(static_cast<std::size_t>(gtk_tree_model_iter_n_children(store, nullptr)), Texts());
  handlers[0] = g_signal_connect(store, "row-inserted", G_CALLBACK(&on_row_inserted), this);
  handlers[1] = g_signal_connect(store, "row-deleted", G_CALLBACK(&on_row_deleted), this);
  handlers[2] = g_signal_connect(store, "rows-reordered", G_CALLBACK(&on_rows_reordered), this);
  toggle = toggle_;
  toggle_text = description;
  toggle_key = keybinding;
  toolkit_reaches::give_items_voice(view.gobj(), this);
}

void ItemAccessibles::on_row_inserted(GtkTreeModel*, GtkTreePath* path, GtkTreeIter*,
                                      gpointer self) {
  auto& texts = static_cast<ItemAccessibles*>(self)->texts;
  const auto index = static_cast<std::size_t>(gtk_tree_path_get_indices(path)[0]);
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
  std::vector<unsigned char> change_of(texts.size(), 0);
  for (const auto& [index, change] : changed)
    if (static_cast<std::size_t>(index) < change_of.size())
      change_of[static_cast<std::size_t>(index)] |= change;
  changed.clear();
  // Only items someone asked for exist, and only those are told. (A client of the AT-SPI bridge
  // holds no reference of its own to the items it read: any of them may be held.)
  const toolkit_reaches::HandedOut* handed = toolkit_reaches::handed_out(view.gobj());
  if (!handed || handed->items.empty()) return;
  const ShownRows shown = shown_rows(view.gobj());
  std::vector<std::pair<AtkObject*, unsigned char>> now;
  for (AtkObject* item : handed->items) {
    if (toolkit_reaches::item_defunct(item)) continue;
    const int index = atk_object_get_index_in_parent(item);
    if (index < 0 || static_cast<std::size_t>(index) >= change_of.size()) continue;
    const unsigned char change = change_of[static_cast<std::size_t>(index)];
    if (!change) continue;
    if (shown.holds(index)) {
      now.emplace_back(item, change);
    } else {
      later_items.emplace_back();
      g_weak_ref_init(&later_items.back().first, item);
      later_items.back().second = change;
    }
  }
  // Telling may run handlers that hand out items: the list is not walked while telling.
  for (const auto& [item, change] : now) {
    g_object_ref(item);
    toolkit_reaches::announce_item_texts(item, change & kName, change & kDescription);
    g_object_unref(item);
  }
  if (!later_items.empty() && !later.connected())
    later = Glib::signal_idle().connect(sigc::mem_fun(*this, &ItemAccessibles::announce_some));
}

bool ItemAccessibles::announce_some() {
  for (std::size_t told = 0; told < kItemsPerIdle && !later_items.empty(); ++told) {
    auto* item = static_cast<AtkObject*>(g_weak_ref_get(&later_items.front().first));
    const unsigned char change = later_items.front().second;
    g_weak_ref_clear(&later_items.front().first);
    later_items.pop_front();
    if (!item) continue;
    if (!toolkit_reaches::item_defunct(item))
      toolkit_reaches::announce_item_texts(item, change & kName, change & kDescription);
    g_object_unref(item);
  }
  return !later_items.empty();
}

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
