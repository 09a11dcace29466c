#pragma once

#include <gtk/gtk.h>

// A thin model in front of a flat store, for the one view that shows it: every call on it goes
// to the store with the store's own iterators, and every change of the store is passed on to
// whoever listens on it (the view and the view's accessible), except that row changes are held
// back while the owner says so and then passed on only where it says so. So a pass that writes
// many rows is seen by the view as one change, or as none, with no handler looked up or blocked
// on the store, whose other listeners see every change as it happens. Rows dragged within the
// view go through the store's own drag interfaces.
class ItemModel {
 public:
  // A list store of GTK's own kind with n_columns columns of types, whose readers can be made to
  // wait for one column's value (see watch_reads). A view through an ItemModel reads it as the
  // store's own readers do.
  static GtkListStore* new_store(int n_columns, GType* types);
  // Runs before_read with the row and data before any reader of store (made by new_store) gets
  // the row's value of column, from now on: a value written late is then written first.
  // before_read may write the row.
  using BeforeRead = void (*)(GtkTreeIter* iter, gpointer data);
  static void watch_reads(GtkListStore* store, int column, BeforeRead before_read, gpointer data);

  // The string of column at iter of model (a store from new_store, or an ItemModel's model in
  // front of one), as the store holds it, without a copy: valid until the row changes, null for
  // none. A reader of the watched column is waited for as by any other reader. False when model
  // is no such store or where the store's rows are not laid out as this expects (checked once).
  static bool peek_string(GtkTreeModel* model, GtkTreeIter* iter, int column, const char** out);

  // Stands in front of store (flat, its iterators persisting).
  explicit ItemModel(GtkTreeModel* store);
  ~ItemModel();
  ItemModel(const ItemModel&) = delete;
  ItemModel& operator=(const ItemModel&) = delete;

  // The model to give the view.
  GtkTreeModel* model() const { return front; }
  // The store behind it.
  GtkTreeModel* store() const { return back; }

  // Row changes of the store are not passed on from now on, until release_row_changes.
  void hold_row_changes() { held = true; }
  void release_row_changes() { held = false; }
  bool holding_row_changes() const { return held; }
  // Passes the change of row index on to the model's listeners now; false if there is no such
  // row.
  bool pass_row_change(int index);

 private:
  static void on_row_changed(GtkTreeModel*, GtkTreePath* path, GtkTreeIter* iter, gpointer self);
  static void on_row_inserted(GtkTreeModel*, GtkTreePath* path, GtkTreeIter* iter, gpointer self);
  static void on_row_deleted(GtkTreeModel*, GtkTreePath* path, gpointer self);
  static void on_rows_reordered(GtkTreeModel*, GtkTreePath* path, GtkTreeIter* iter,
                                gpointer new_order, gpointer self);

  GtkTreeModel* back;   // referenced
  GtkTreeModel* front;  // owned
  gulong handlers[4] = {};
  bool held = false;
};
