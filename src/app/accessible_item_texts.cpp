#include "app/accessible_item_texts.h"

#include <gtk/gtk-a11y.h>
#include <gtk/gtk.h>

#include <algorithm>

namespace {

// The items an icon view accessible has handed out and that still live, kept on it.
struct HandedOut {
  std::vector<AtkObject*> items;
};

constexpr const char* kHandedOutKey = "quenbrell-handed-out-items";

void item_gone(gpointer data, GObject* item) {
  auto* handed = static_cast<HandedOut*>(data);
  handed->items.erase(
      std::remove(handed->items.begin(), handed->items.end(), reinterpret_cast<AtkObject*>(item)),
      handed->items.end());
}

void forget_handed_out(gpointer data) {
  auto* handed = static_cast<HandedOut*>(data);
  for (AtkObject* item : handed->items) g_object_weak_unref(G_OBJECT(item), item_gone, handed);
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

void AccessibleItemTexts::hold(gulong view_handler) {
  held = 0;
  wrote_any = false;
  written.clear();
  GtkTreeModel* model = gtk_icon_view_get_model(view.gobj());
  if (!model || view_handler == 0) return;
  // The accessible, once it exists, connects to the model with the view as its data too; the
  // view's own handler is held already, so the one still unblocked is the accessible's.
  const guint row_changed = g_signal_lookup("row-changed", GTK_TYPE_TREE_MODEL);
  const auto match = static_cast<GSignalMatchType>(G_SIGNAL_MATCH_ID | G_SIGNAL_MATCH_DATA |
                                                   G_SIGNAL_MATCH_UNBLOCKED);
  held = g_signal_handler_find(model, match, row_changed, 0, nullptr, nullptr, view.gobj());
  if (held == view_handler) held = 0;
  if (held == 0) return;
  g_signal_handler_block(model, held);
  written.assign(static_cast<std::size_t>(gtk_tree_model_iter_n_children(model, nullptr)), false);
}

void AccessibleItemTexts::note(int index) {
  if (held == 0) return;
  wrote_any = true;
  if (index >= 0 && static_cast<std::size_t>(index) < written.size())
    written[static_cast<std::size_t>(index)] = true;
}

void AccessibleItemTexts::release() {
  if (held == 0) return;
  GtkTreeModel* model = gtk_icon_view_get_model(view.gobj());
  const gulong handler = held;
  held = 0;
  g_signal_handler_unblock(model, handler);
  if (!wrote_any) return;
  AtkObject* accessible = gtk_widget_get_accessible(GTK_WIDGET(view.gobj()));
  auto* handed = static_cast<HandedOut*>(g_object_get_data(G_OBJECT(accessible), kHandedOutKey));
  std::vector<int> rows;
  if (handed) {
    for (AtkObject* item : handed->items) {
      const int index = atk_object_get_index_in_parent(item);
      if (index >= 0 && static_cast<std::size_t>(index) < written.size() &&
          written[static_cast<std::size_t>(index)])
        rows.push_back(index);
    }
  }
  if (rows.empty()) {
    g_signal_emit_by_name(accessible, "visible-data-changed");
    return;
  }
  // The row change once more, for the accessible alone: it reads the item's text anew.
  const guint row_changed = g_signal_lookup("row-changed", GTK_TYPE_TREE_MODEL);
  const auto unblocked =
      static_cast<GSignalMatchType>(G_SIGNAL_MATCH_ID | G_SIGNAL_MATCH_UNBLOCKED);
  std::vector<gulong> others;
  for (gulong id; (id = g_signal_handler_find(model, unblocked, row_changed, 0, nullptr, nullptr,
                                              nullptr)) != 0;) {
    g_signal_handler_block(model, id);
    others.push_back(id);
  }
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
