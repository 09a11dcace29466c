#pragma once

#include <gtk/gtk.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "renaming/naming_rule.h"

// The columns a preview pass reads and writes, as the store holds them, kept between passes so
// that a pass over thousands of rows reads again only the rows whose values have changed since
// and builds again only the markup of rows whose proposed name has changed. It follows the
// store's own signals: every change of a row's values (row-changed) and every new row
// (row-inserted) makes that row be read anew, so what it gives is always what the store holds.
class PreviewRows {
 public:
  // One row: the values the pass reads, the markup the row holds, and the proposal that markup
  // was built from.
  struct Row {
    NamingRow naming;             // col_filename and col_include
    std::string info;             // col_info
    std::string markup;           // col_markup as the store holds it
    bool proposal_known = false;  // markup was built from proposal and the values above
    ProposedName proposal;
    bool current = false;  // the values above are the store's
    unsigned seen = 0;     // the last pass that walked this row
  };

  PreviewRows() = default;
  ~PreviewRows();
  PreviewRows(const PreviewRows&) = delete;
  PreviewRows& operator=(const PreviewRows&) = delete;

  // Follows store from now on, with the column numbers of the four columns. Must be called
  // before any other handler is connected to the store's row-inserted signal, so that every
  // handler that runs a pass finds a new row already marked for reading.
  void follow(GtkListStore* store, int filename_column, int include_column, int info_column,
              int markup_column);

  // Every row of the store in list order, each with the store's values now; rows not changed
  // since the last call are not read again. The pointers stay valid until the next call.
  const std::vector<Row*>& walk();
  // The iterators of the rows walk gave, in the same order.
  const std::vector<GtkTreeIter>& iters() const { return order_iters; }

  // Writes markup into the row at position i of the last walk, built from proposal, and
  // remembers both. Only the row's col_markup changes.
  void write_markup(std::size_t i, std::string markup, const ProposedName& proposal);
  // Remembers that the row at position i of the last walk holds the markup built from
  // proposal (it had it already).
  void note_markup_kept(std::size_t i, const ProposedName& proposal);

  // How many rows were read from the store by the last walk.
  std::size_t rows_read() const { return last_read; }

 private:
  static void on_row_changed(GtkTreeModel* model, GtkTreePath* path, GtkTreeIter* iter,
                             gpointer self);
  static void on_row_deleted(GtkTreeModel* model, GtkTreePath* path, gpointer self);
  void read(const GtkTreeIter& iter, Row& row);

  GtkListStore* store = nullptr;
  int filename_column = -1;
  int include_column = -1;
  int info_column = -1;
  int markup_column = -1;
  gulong changed_id = 0;
  gulong inserted_id = 0;
  gulong deleted_id = 0;
  // By the row's key: a list store keeps a row's iterator pointer for as long as the row lives,
  // and a pointer of a deleted row can come back only with a new row, which row-inserted marks.
  std::unordered_map<const void*, Row> rows;
  std::vector<Row*> order;
  std::vector<GtkTreeIter> order_iters;
  bool writing = false;  // write_markup is writing a row
  unsigned passes = 0;
  std::size_t last_read = 0;
};
