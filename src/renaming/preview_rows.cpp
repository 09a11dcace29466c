#include "renaming/preview_rows.h"

#include <utility>

PreviewRows::~PreviewRows() {
  if (!store) return;
  g_signal_handler_disconnect(store, changed_id);
  g_signal_handler_disconnect(store, inserted_id);
  g_signal_handler_disconnect(store, deleted_id);
  g_object_unref(store);
}

void PreviewRows::follow(GtkListStore* list_store, int filename, int include, int info,
                         int markup) {
  store = GTK_LIST_STORE(g_object_ref(list_store));
  filename_column = filename;
  include_column = include;
  info_column = info;
  markup_column = markup;
  // A new row and a changed one are both read again; the signals share their first arguments.
  changed_id = g_signal_connect(store, "row-changed", G_CALLBACK(&on_row_changed), this);
  inserted_id = g_signal_connect(store, "row-inserted", G_CALLBACK(&on_row_changed), this);
  deleted_id = g_signal_connect(store, "row-deleted", G_CALLBACK(&on_row_deleted), this);
}

void PreviewRows::on_row_changed(GtkTreeModel*, GtkTreePath*, GtkTreeIter* iter, gpointer self) {
  auto* me = static_cast<PreviewRows*>(self);
  if (me->writing) return;  // write_markup keeps the row's values itself
  const auto found = me->rows.find(iter->user_data);
  if (found != me->rows.end()) found->second.current = false;
}

void PreviewRows::on_row_deleted(GtkTreeModel* model, GtkTreePath*, gpointer self) {
  // The rows of a cleared list are all forgotten at once; single deleted rows stay until the
  // next walk finds them gone.
  auto* me = static_cast<PreviewRows*>(self);
  if (gtk_tree_model_iter_n_children(model, nullptr) == 0) {
    me->rows.clear();
    me->order.clear();
    me->order_iters.clear();
  }
}

void PreviewRows::read(const GtkTreeIter& iter, Row& row) {
  gchar* filename = nullptr;
  gboolean include = FALSE;
  gchar* info = nullptr;
  gchar* markup = nullptr;
  GtkTreeIter it = iter;
  gtk_tree_model_get(GTK_TREE_MODEL(store), &it, filename_column, &filename, include_column,
                     &include, info_column, &info, markup_column, &markup, -1);
  row.naming.old_name = filename ? filename : "";
  row.naming.include = include != FALSE;
  row.info = info ? info : "";
  row.markup = markup ? markup : "";
  g_free(filename);
  g_free(info);
  g_free(markup);
  row.proposal_known = false;
  row.current = true;
}

const std::vector<PreviewRows::Row*>& PreviewRows::walk() {
  order.clear();
  order_iters.clear();
  last_read = 0;
  if (!store) return order;
  ++passes;
  GtkTreeModel* model = GTK_TREE_MODEL(store);
  const auto count = static_cast<std::size_t>(gtk_tree_model_iter_n_children(model, nullptr));
  order.reserve(count);
  order_iters.reserve(count);
  GtkTreeIter iter;
  for (bool more = gtk_tree_model_get_iter_first(model, &iter); more;
       more = gtk_tree_model_iter_next(model, &iter)) {
    Row& row = rows[iter.user_data];
    if (!row.current) {
      read(iter, row);
      ++last_read;
    }
    row.seen = passes;
    order.push_back(&row);
    order_iters.push_back(iter);
  }
  // Rows deleted one by one leave their entries behind; once they are many, they go.
  if (rows.size() > 2 * order.size() + 64) {
    for (auto it = rows.begin(); it != rows.end();) {
      if (it->second.seen != passes)
        it = rows.erase(it);
      else
        ++it;
    }
  }
  return order;
}

void PreviewRows::write_markup(std::size_t i, std::string markup, const ProposedName& proposal) {
  GtkTreeIter iter = order_iters[i];
  writing = true;
  gtk_list_store_set(store, &iter, markup_column, markup.c_str(), -1);
  writing = false;
  Row& row = *order[i];
  row.markup = std::move(markup);
  row.proposal = proposal;
  row.proposal_known = true;
  row.current = true;
}

void PreviewRows::note_markup_kept(std::size_t i, const ProposedName& proposal) {
  Row& row = *order[i];
  row.proposal = proposal;
  row.proposal_known = true;
}
