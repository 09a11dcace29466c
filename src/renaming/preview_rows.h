#pragma once

#include <glib.h>
#include <gtk/gtk.h>
#include <sigc++/connection.h>

#include <cstddef>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "renaming/naming_rule.h"
#include "renaming/preview_markup.h"

// The columns a preview pass reads and writes, as the store holds them, kept between passes so
// that a pass over thousands of rows reads again only the rows whose values have changed since
// and builds again only the markup of rows whose proposed name has changed. It follows the
// store's own signals: every change of a row's values (row-changed) and every new row
// (row-inserted) makes that row be read anew, so what it gives is always what the store holds.
//
// A pass may leave rows the user cannot see to get their new markup later: they are written in
// idle calls after the pass, each proven to keep its item's size (otherwise the rest are written
// at once and the view lays out again), and any reader of such a row's markup through the store
// gets it written first (see before_read). A new pass takes over from the rows an older one left.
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
    bool current = false;   // the values above are the store's
    unsigned seen = 0;      // the last pass that walked this row
    bool deferred = false;  // markup is to become the markup of deferred_proposal
    ProposedName deferred_proposal;
    GtkTreeIter iter{};  // the row's iterator as the last walk gave it
  };

  // Writes a deferred row's markup: gets the row's position, its markup now and the new one, the
  // write itself and whether to prove the size kept; returns whether it was proven.
  using LateWriter =
      std::function<bool(int index, const std::string& old_markup, const std::string& new_markup,
                         const std::function<void()>& write, bool prove)>;
  // The rows from index on may have changed size.
  using Relayout = std::function<void(int index)>;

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

  // Deferred rows are written through writer, and a row that may change size calls relayout.
  void write_late_through(LateWriter writer, Relayout relayout);
  // The row at position i of the last walk gets the markup built from proposal later.
  void defer_markup(std::size_t i, const ProposedName& proposal);
  // The colours deferred rows are written in from now on (those of the pass that deferred them).
  void use_palette(const PreviewPalette& colours) { palette = colours; }
  // After a pass: the rows it deferred are written from idle calls, a slice at a time.
  void write_deferred_later();
  // Writes every deferred row now, without proving sizes (the view lays out anew anyway).
  void write_deferred_now();
  // How many rows wait for their markup.
  std::size_t deferred_rows() const { return deferred_count; }
  // For ItemModel::watch_reads on the markup column: a deferred row is written before it is read.
  static void before_read(GtkTreeIter* iter, gpointer self);

  // How many rows were read from the store by the last walk.
  std::size_t rows_read() const { return last_read; }

 private:
  static void on_row_changed(GtkTreeModel* model, GtkTreePath* path, GtkTreeIter* iter,
                             gpointer self);
  static void on_row_inserted(GtkTreeModel* model, GtkTreePath* path, GtkTreeIter* iter,
                              gpointer self);
  static void on_row_deleted(GtkTreeModel* model, GtkTreePath* path, gpointer self);
  void read(const GtkTreeIter& iter, Row& row);
  // The store's markup at iter, as it holds it.
  std::string stored_markup(const GtkTreeIter& iter);
  // Writes the deferred row's markup; false when it may have changed the item's size.
  bool write_deferred(Row& row, bool prove);
  // A deferred row is written no more.
  void drop_deferred(Row& row);
  // One idle slice of deferred writes; false when none is left.
  bool write_some();
  // Forgets deferred rows the store no longer holds.
  void forget_deleted_rows();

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
  bool reading = false;  // reading the store's markup as it stands
  // Deferred rows by key, in list order as the last pass deferred them (some may be written).
  std::vector<const void*> deferred_order;
  std::size_t deferred_next = 0;  // the next of deferred_order to write
  std::size_t deferred_count = 0;
  PreviewPalette palette = light_preview_palette();  // the colours of deferred rows
  bool rows_deleted = false;  // rows went since the last pass: some deferred may be gone
  LateWriter late_writer;
  Relayout relayout;
  sigc::connection writing_later;  // the idle call of write_some
  unsigned passes = 0;
  std::size_t last_read = 0;
};
