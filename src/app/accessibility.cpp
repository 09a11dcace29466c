#include "app/accessibility.h"

#include <gtk/gtk-a11y.h>
#include <gtk/gtk.h>

#include "app/accessible_names.h"

namespace {

// GTK 3 gives an icon view's items accessibles of a private class with a fixed set of states,
// and no hook to add one. The view's accessible class is public: the first item it hands out
// shows the item class, whose state query is then wrapped once for the whole process. The
// stock query returns the item's own state set, which the wrapper brings up to date.

// Key of the include column (plus one, so that 0 means none) on a view that exposes it.
constexpr char kIncludeColumnKey[] = "quenbrell-include-column";

AtkObject* (*stock_ref_child)(AtkObject*, gint) = nullptr;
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

AtkObject* view_ref_child(AtkObject* view, gint index) {
  AtkObject* child = stock_ref_child(view, index);
  if (child && !stock_item_ref_state_set) {
    AtkObjectClass* item_class = ATK_OBJECT_GET_CLASS(child);
    stock_item_ref_state_set = item_class->ref_state_set;
    item_class->ref_state_set = item_ref_state_set;
  }
  return child;
}

}  // namespace

void expose_item_include_state(Gtk::IconView& view, int include_column) {
  g_object_set_data(G_OBJECT(view.gobj()), kIncludeColumnKey, GINT_TO_POINTER(include_column + 1));
  if (stock_ref_child) return;
  // Kept for the life of the process, like the class itself.
  auto* view_class = ATK_OBJECT_CLASS(g_type_class_ref(GTK_TYPE_ICON_VIEW_ACCESSIBLE));
  stock_ref_child = view_class->ref_child;
  view_class->ref_child = view_ref_child;
}

void announce_item_include_state(Gtk::IconView& view, int index, bool included) {
  AtkObject* accessible = gtk_widget_get_accessible(GTK_WIDGET(view.gobj()));
  AtkObject* item = accessible ? atk_object_ref_accessible_child(accessible, index) : nullptr;
  if (!item) return;
  atk_object_notify_state_change(item, ATK_STATE_CHECKED, included);
  g_object_unref(item);
}

void tie_label(Gtk::Label& label, Gtk::Widget& field) {
  label.set_mnemonic_widget(field);
  AtkObject* accessible = gtk_widget_get_accessible(field.gobj());
  if (accessible) atk_object_set_name(accessible, field_name(label.get_text().raw()).c_str());
}
