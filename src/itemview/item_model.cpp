/*
 * Puts a model of its own between an icon view and its list store, so that row changes can be kept
 * from the view while its reads still reach the store. The front model has no rows: calls and
 * iterators go through to the store unchanged, and the store's row signals are sent again from the
 * front. Behind it, the store type made here runs a hook before one watched column is read, so a
 * value can be written just when it is wanted. Both ways of reading, by value and in place, run
 * that hook.
 */
#include "itemview/item_model.h"

#include "itemview/toolkit_reaches.h"

namespace {

// The GObject the view sees: every call goes to the store it stands in front of.
struct FrontModel {
  // First, because GObject and the casts below treat a pointer to the instance as a pointer to its
  // parent.
  GObject parent;
  GtkTreeModel* store;  // not referenced: the ItemModel holds it for as long as this lives
  // The store's own interface, called straight: the view calls on the model several times for
  // every item of every layout, and each public call checks its arguments' types again.
  GtkTreeModelIface* iface;
};

struct FrontModelClass {
  GObjectClass parent_class;
};

// Takes a plain pointer because the same object arrives here as a tree model, a drag source or a
// drag destination.
GtkTreeModel* store_of(gpointer model) { return reinterpret_cast<FrontModel*>(model)->store; }
GtkTreeModelIface* iface_of(gpointer model) { return reinterpret_cast<FrontModel*>(model)->iface; }

GtkTreeModelFlags front_get_flags(GtkTreeModel* model) {
  return gtk_tree_model_get_flags(store_of(model));
}
gint front_get_n_columns(GtkTreeModel* model) {
  return gtk_tree_model_get_n_columns(store_of(model));
}
GType front_get_column_type(GtkTreeModel* model, gint column) {
  return gtk_tree_model_get_column_type(store_of(model), column);
}
// The store fills the iterator, and it stays the store's own: it can be handed to the store
// directly, and the store's iterators can be sent out with the front's signals.
gboolean front_get_iter(GtkTreeModel* model, GtkTreeIter* iter, GtkTreePath* path) {
  return iface_of(model)->get_iter(store_of(model), iter, path);
}
GtkTreePath* front_get_path(GtkTreeModel* model, GtkTreeIter* iter) {
  return iface_of(model)->get_path(store_of(model), iter);
}
// The interface is that of the store's actual type, so for a store from new_store this lands in
// item_store_get_value and the hook runs for the view's reads too.
void front_get_value(GtkTreeModel* model, GtkTreeIter* iter, gint column, GValue* value) {
  iface_of(model)->get_value(store_of(model), iter, column, value);
}
gboolean front_iter_next(GtkTreeModel* model, GtkTreeIter* iter) {
  return iface_of(model)->iter_next(store_of(model), iter);
}
gboolean front_iter_previous(GtkTreeModel* model, GtkTreeIter* iter) {
  return gtk_tree_model_iter_previous(store_of(model), iter);
}
gboolean front_iter_children(GtkTreeModel* model, GtkTreeIter* iter, GtkTreeIter* parent) {
  return gtk_tree_model_iter_children(store_of(model), iter, parent);
}
gboolean front_iter_has_child(GtkTreeModel* model, GtkTreeIter* iter) {
  return gtk_tree_model_iter_has_child(store_of(model), iter);
}
gint front_iter_n_children(GtkTreeModel* model, GtkTreeIter* iter) {
  return iface_of(model)->iter_n_children(store_of(model), iter);
}
gboolean front_iter_nth_child(GtkTreeModel* model, GtkTreeIter* iter, GtkTreeIter* parent, gint n) {
  return iface_of(model)->iter_nth_child(store_of(model), iter, parent, n);
}
gboolean front_iter_parent(GtkTreeModel* model, GtkTreeIter* iter, GtkTreeIter* child) {
  return gtk_tree_model_iter_parent(store_of(model), iter, child);
}
// A list store leaves ref_node and unref_node unset. The public functions check for that, while a
// call through iface would go through a null pointer.
void front_ref_node(GtkTreeModel* model, GtkTreeIter* iter) {
  gtk_tree_model_ref_node(store_of(model), iter);
}
void front_unref_node(GtkTreeModel* model, GtkTreeIter* iter) {
  gtk_tree_model_unref_node(store_of(model), iter);
}

// The front derives from plain GObject and inherits no model methods, so what the view may call
// has to be set here.
void front_tree_model_init(gpointer g_iface, gpointer) {
  auto* iface = static_cast<GtkTreeModelIface*>(g_iface);
  iface->get_flags = front_get_flags;
  iface->get_n_columns = front_get_n_columns;
  iface->get_column_type = front_get_column_type;
  iface->get_iter = front_get_iter;
  iface->get_path = front_get_path;
  iface->get_value = front_get_value;
  iface->iter_next = front_iter_next;
  iface->iter_previous = front_iter_previous;
  iface->iter_children = front_iter_children;
  iface->iter_has_child = front_iter_has_child;
  iface->iter_n_children = front_iter_n_children;
  iface->iter_nth_child = front_iter_nth_child;
  iface->iter_parent = front_iter_parent;
  iface->ref_node = front_ref_node;
  iface->unref_node = front_unref_node;
}

// Drags: the store's own interfaces, as if the view had the store. The store puts itself into
// the row data it gives and accepts only rows from itself.
gboolean front_row_draggable(GtkTreeDragSource* source, GtkTreePath* path) {
  GtkTreeModel* store = store_of(source);
  // A store that is no drag source answers FALSE, and the cast after the check is not reached.
  return GTK_IS_TREE_DRAG_SOURCE(store) &&
         gtk_tree_drag_source_row_draggable(GTK_TREE_DRAG_SOURCE(store), path);
}
gboolean front_drag_data_get(GtkTreeDragSource* source, GtkTreePath* path, GtkSelectionData* data) {
  GtkTreeModel* store = store_of(source);
  return GTK_IS_TREE_DRAG_SOURCE(store) &&
         gtk_tree_drag_source_drag_data_get(GTK_TREE_DRAG_SOURCE(store), path, data);
}
// When a list store removes the dragged row here, its row-deleted signal comes back through
// on_row_deleted, and that is how the view learns of it.
gboolean front_drag_data_delete(GtkTreeDragSource* source, GtkTreePath* path) {
  GtkTreeModel* store = store_of(source);
  return GTK_IS_TREE_DRAG_SOURCE(store) &&
         gtk_tree_drag_source_drag_data_delete(GTK_TREE_DRAG_SOURCE(store), path);
}
void front_drag_source_init(gpointer g_iface, gpointer) {
  auto* iface = static_cast<GtkTreeDragSourceIface*>(g_iface);
  iface->row_draggable = front_row_draggable;
  iface->drag_data_get = front_drag_data_get;
  iface->drag_data_delete = front_drag_data_delete;
}

// Row data that names this model names its store instead: the view gives such data itself
// when the store gave none.
GtkSelectionData* as_store_rows(GtkTreeDragDest* dest, GtkSelectionData* data) {
  GtkTreeModel* source = nullptr;
  GtkTreePath* path = nullptr;
  // Null means the data can be used as it came: either it holds no row, or its row belongs to
  // another model. When this call fails there is no path to free.
  if (!gtk_tree_get_row_drag_data(data, &source, &path)) return nullptr;
  GtkSelectionData* copy = nullptr;
  if (source == GTK_TREE_MODEL(dest)) {
    // The data belongs to the caller, so the store's name goes into a copy, which whoever called
    // this function must free.
    copy = gtk_selection_data_copy(data);
    gtk_tree_set_row_drag_data(copy, store_of(dest), path);
  }
  gtk_tree_path_free(path);
  return copy;
}
gboolean front_drag_data_received(GtkTreeDragDest* dest, GtkTreePath* path,
                                  GtkSelectionData* data) {
  GtkTreeModel* store = store_of(dest);
  if (!GTK_IS_TREE_DRAG_DEST(store)) return FALSE;
  GtkSelectionData* rows = as_store_rows(dest, data);
  // The data goes to the store under the store's name when it named the front, and unchanged
  // otherwise.
  const gboolean done =
      gtk_tree_drag_dest_drag_data_received(GTK_TREE_DRAG_DEST(store), path, rows ? rows : data);
  if (rows) gtk_selection_data_free(rows);
  return done;
}
gboolean front_row_drop_possible(GtkTreeDragDest* dest, GtkTreePath* path, GtkSelectionData* data) {
  GtkTreeModel* store = store_of(dest);
  if (!GTK_IS_TREE_DRAG_DEST(store)) return FALSE;
  // Rewritten as for the drop itself, so that the answer given while hovering matches what a drop
  // would do.
  GtkSelectionData* rows = as_store_rows(dest, data);
  const gboolean possible =
      gtk_tree_drag_dest_row_drop_possible(GTK_TREE_DRAG_DEST(store), path, rows ? rows : data);
  if (rows) gtk_selection_data_free(rows);
  return possible;
}
void front_drag_dest_init(gpointer g_iface, gpointer) {
  auto* iface = static_cast<GtkTreeDragDestIface*>(g_iface);
  iface->drag_data_received = front_drag_data_received;
  iface->row_drop_possible = front_row_drop_possible;
}

GType front_model_type() {
  // A type name can be registered once per process, so the static keeps the result. The interfaces
  // are added before the type is returned, and so before an instance of it can exist.
  static const GType type = [] {
    const GType t =
        g_type_register_static_simple(G_TYPE_OBJECT, "QuenbrellItemModel", sizeof(FrontModelClass),
                                      nullptr, sizeof(FrontModel), nullptr, GTypeFlags(0));
    const GInterfaceInfo model_info{front_tree_model_init, nullptr, nullptr};
    g_type_add_interface_static(t, GTK_TYPE_TREE_MODEL, &model_info);
    const GInterfaceInfo source_info{front_drag_source_init, nullptr, nullptr};
    g_type_add_interface_static(t, GTK_TYPE_TREE_DRAG_SOURCE, &source_info);
    const GInterfaceInfo dest_info{front_drag_dest_init, nullptr, nullptr};
    g_type_add_interface_static(t, GTK_TYPE_TREE_DRAG_DEST, &dest_info);
    return t;
  }();
  return type;
}

// The store: a list store whose readers of one column first let the owner write it.
struct ItemStore {
  // First, so that an ItemStore can be used wherever a GtkListStore is expected.
  GtkListStore parent;
  int watched_column;
  ItemModel::BeforeRead before_read;
  gpointer data;
};

struct ItemStoreClass {
  GtkListStoreClass parent_class;
};

// Set when the interface of the store type is initialised, which happens before a store exists to
// be read.
GtkTreeModelIface* list_store_model = nullptr;  // the list store's own model interface

void item_store_get_value(GtkTreeModel* model, GtkTreeIter* iter, gint column, GValue* value) {
  auto* store = reinterpret_cast<ItemStore*>(model);
  // The hook runs before the value is fetched, so this very read gets what the hook wrote. Other
  // columns skip it.
  if (column == store->watched_column && store->before_read) store->before_read(iter, store->data);
  list_store_model->get_value(model, iter, column, value);
}

// The interface starts as a copy of the list store's, so replacing one method leaves the others as
// they were. The parent's version is kept for item_store_get_value to call.
void item_store_tree_model_init(gpointer g_iface, gpointer) {
  auto* iface = static_cast<GtkTreeModelIface*>(g_iface);
  list_store_model = static_cast<GtkTreeModelIface*>(g_type_interface_peek_parent(iface));
  iface->get_value = item_store_get_value;
}

GType item_store_type() {
  static const GType type = [] {
    const GType t = g_type_register_static_simple(
        GTK_TYPE_LIST_STORE, "QuenbrellItemStore", sizeof(ItemStoreClass), nullptr,
        sizeof(ItemStore),
        [](GTypeInstance* instance, gpointer) {
          // A new instance is filled with zeros, and 0 is a real column. With -1 no column is
          // watched until watch_reads names one.
          reinterpret_cast<ItemStore*>(instance)->watched_column = -1;
        },
        GTypeFlags(0));
    const GInterfaceInfo model_info{item_store_tree_model_init, nullptr, nullptr};
    g_type_add_interface_static(t, GTK_TYPE_TREE_MODEL, &model_info);
    return t;
  }();
  return type;
}

}  // namespace

// Gives the row's text without copying it. The string stays the store's, so it must be used before
// the row is written again or removed. On false nothing has been put in out, and the caller has to
// read the value the ordinary way.
bool ItemModel::peek_string(GtkTreeModel* model, GtkTreeIter* iter, int column, const char** out) {
  // The view's calls bring the front model, others may bring the store: both end at the store.
  if (G_TYPE_CHECK_INSTANCE_TYPE(model, front_model_type())) model = store_of(model);
  if (!G_TYPE_CHECK_INSTANCE_TYPE(model, item_store_type()) ||
      !toolkit_reaches::assumptions().list_rows_read_in_place)
    return false;
  // The column is checked for range before its type is asked for, and for being text because the
  // row's memory is then read as a string.
  if (column < 0 || column >= gtk_tree_model_get_n_columns(model) ||
      gtk_tree_model_get_column_type(model, column) != G_TYPE_STRING)
    return false;
  auto* store = reinterpret_cast<ItemStore*>(model);
  // Reading in place goes past item_store_get_value, so the hook has to be run here as well, or
  // the text could be out of date.
  if (column == store->watched_column && store->before_read) store->before_read(iter, store->data);
  *out = toolkit_reaches::list_store_string(iter, column);
  return true;
}

GtkListStore* ItemModel::new_store(int n_columns, GType* types) {
  // Made through g_object_new and given its columns afterwards, because GTK's own constructors
  // would make a plain list store. The caller owns the reference returned.
  auto* store = GTK_LIST_STORE(g_object_new(item_store_type(), nullptr));
  gtk_list_store_set_column_types(store, n_columns, types);
  return store;
}

void ItemModel::watch_reads(GtkListStore* store, int column, BeforeRead before_read,
                            gpointer data) {
  // A store of another type has no room for the fields written below, so it is left alone and no
  // reads of it are watched.
  if (!G_TYPE_CHECK_INSTANCE_TYPE(store, item_store_type())) return;
  auto* item_store = reinterpret_cast<ItemStore*>(store);
  // A store watches one column at a time: a second call replaces the first, and a null before_read
  // ends the watching.
  item_store->watched_column = column;
  item_store->before_read = before_read;
  item_store->data = data;
}

ItemModel::ItemModel(GtkTreeModel* store)
    : back(GTK_TREE_MODEL(g_object_ref(store))),
      front(GTK_TREE_MODEL(g_object_new(front_model_type(), nullptr))) {
  // The front is created without a store and its methods do not check for one, so both fields are
  // filled before anything can call it.
  reinterpret_cast<FrontModel*>(front)->store = back;
  reinterpret_cast<FrontModel*>(front)->iface = GTK_TREE_MODEL_GET_IFACE(back);
  handlers[0] = g_signal_connect(back, "row-changed", G_CALLBACK(&on_row_changed), this);
  handlers[1] = g_signal_connect(back, "row-inserted", G_CALLBACK(&on_row_inserted), this);
  handlers[2] = g_signal_connect(back, "row-deleted", G_CALLBACK(&on_row_deleted), this);
  handlers[3] = g_signal_connect(back, "rows-reordered", G_CALLBACK(&on_rows_reordered), this);
}

ItemModel::~ItemModel() {
  // The handlers point to this object and must go first, as the store may live on with the front
  // or with its owner.
  for (const gulong id : handlers) g_signal_handler_disconnect(back, id);
  // Whoever still holds the front model (a view being taken down) finds it empty-handed no
  // more: the store lives as long as the front does.
  g_object_set_data_full(G_OBJECT(front), "quenbrell-store", back, g_object_unref);
  // The reference to the store now belongs to the front. If nobody else holds the front, this call
  // ends it and lets go of the store too; otherwise both stay until the last holder is done.
  g_object_unref(front);
}

// Tells the view of one row whether or not changes are held, since it signals on the front
// directly. False, with nothing sent, for a negative index or one past the last row.
bool ItemModel::pass_row_change(int index) {
  GtkTreeIter iter;
  if (index < 0 || !gtk_tree_model_iter_nth_child(back, &iter, nullptr, index)) return false;
  GtkTreePath* path = gtk_tree_path_new_from_indices(index, -1);
  // The iterator came from the store, and the front passes it back there when a handler reads the
  // row.
  gtk_tree_model_row_changed(front, path, &iter);
  gtk_tree_path_free(path);
  return true;
}

void ItemModel::on_row_changed(GtkTreeModel*, GtkTreePath* path, GtkTreeIter* iter, gpointer self) {
  auto* model = static_cast<ItemModel*>(self);
  // While held, the view hears nothing, but the store has changed all the same: a read through the
  // front already gives the new value.
  if (!model->held) gtk_tree_model_row_changed(model->front, path, iter);
}

void ItemModel::on_row_inserted(GtkTreeModel*, GtkTreePath* path, GtkTreeIter* iter,
                                gpointer self) {
  // Sent on even while changes are held, as are removals and reorders: the view keeps an item for
  // each row, and these must stay in step with the store.
  gtk_tree_model_row_inserted(static_cast<ItemModel*>(self)->front, path, iter);
}

void ItemModel::on_row_deleted(GtkTreeModel*, GtkTreePath* path, gpointer self) {
  gtk_tree_model_row_deleted(static_cast<ItemModel*>(self)->front, path);
}

void ItemModel::on_rows_reordered(GtkTreeModel*, GtkTreePath* path, GtkTreeIter* iter,
                                  gpointer new_order, gpointer self) {
  // The order array is passed on as it came, with entry i naming the old position of the row now
  // at i. It is only lent for the length of the signal.
  gtk_tree_model_rows_reordered(static_cast<ItemModel*>(self)->front, path, iter,
                                static_cast<gint*>(new_order));
}
