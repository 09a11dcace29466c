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
