/*
 * Keeps one entry per list store row, found by the row's iterator pointer, so that a pass reads
 * from the store only the entries marked stale. The signal handlers mark entries stale, and walk
 * reads those again and lines up order and order_iters, whose positions write_markup,
 * note_markup_kept and defer_markup take. Deferred rows sit in deferred_order, and the idle call,
 * a reader of the markup or write_deferred_now may write them, whichever comes first. The deferred
 * flag in the entry decides whether a write is still due, and the writing and reading flags keep
 * the object's own store access from being taken for someone else's.
 */
#include "renaming/preview_rows.h"

#include <glibmm/main.h>

#include <unordered_set>
#include <utility>

#include "renaming/preview_markup.h"

namespace {

// How long one idle call writes deferred rows.
constexpr gint64 kWriteSliceUs = 4000;

}  // namespace

PreviewRows::~PreviewRows() {
  // The idle call holds a plain pointer to this object, so it must go even when no store was ever
  // followed.
  writing_later.disconnect();
  if (!store) return;
  g_signal_handler_disconnect(store, changed_id);
  g_signal_handler_disconnect(store, inserted_id);
  g_signal_handler_disconnect(store, deleted_id);
  g_object_unref(store);
}

void PreviewRows::follow(GtkListStore* list_store, int filename, int include, int info,
                         int markup) {
  // The reference held here keeps the store alive until the destructor has disconnected its
  // handlers.
  store = GTK_LIST_STORE(g_object_ref(list_store));
  filename_column = filename;
  include_column = include;
  info_column = info;
  markup_column = markup;
  // A new row and a changed one are both read again; the signals share their first arguments.
  changed_id = g_signal_connect(store, "row-changed", G_CALLBACK(&on_row_changed), this);
  inserted_id = g_signal_connect(store, "row-inserted", G_CALLBACK(&on_row_inserted), this);
  deleted_id = g_signal_connect(store, "row-deleted", G_CALLBACK(&on_row_deleted), this);
}

void PreviewRows::on_row_changed(GtkTreeModel*, GtkTreePath*, GtkTreeIter* iter, gpointer self) {
  auto* me = static_cast<PreviewRows*>(self);
  if (me->writing) return;  // write_markup keeps the row's values itself
  // A row that no walk has met has no entry yet; walk creates it with current false and so reads
  // it anyway.
  const auto found = me->rows.find(iter->user_data);
  if (found == me->rows.end()) return;
  Row& row = found->second;
  row.current = false;
  if (!row.deferred) return;
  // A markup written by someone else stands until the next pass; a change of the row's other
  // values leaves the markup to come as it was.
  std::string markup = me->stored_markup(*iter);
  // If the row holds A and waits for B, a change of its info still finds A here and B stays due;
  // if someone stored C, B is dropped and C is remembered.
  if (markup == row.markup) return;
  me->drop_deferred(row);
  row.markup = std::move(markup);
}

void PreviewRows::on_row_inserted(GtkTreeModel*, GtkTreePath*, GtkTreeIter* iter, gpointer self) {
  auto* me = static_cast<PreviewRows*>(self);
  const auto found = me->rows.find(iter->user_data);
  if (found == me->rows.end()) return;
  // The key of a row gone before, come back with a new row.
  found->second.current = false;
  // The old key may still stand in deferred_order, and without this the markup meant for the
  // deleted row would be written into the new one.
  me->drop_deferred(found->second);
}

void PreviewRows::on_row_deleted(GtkTreeModel* model, GtkTreePath*, gpointer self) {
  // The rows of a cleared list are all forgotten at once; single deleted rows stay until the
  // next walk finds them gone.
  auto* me = static_cast<PreviewRows*>(self);
  // The row is already out of the store when this signal comes, so a count of 0 also covers the
  // removal of the last single row. The pointers in order lead into rows, so both are emptied
  // together.
  if (gtk_tree_model_iter_n_children(model, nullptr) == 0) {
    me->rows.clear();
    me->order.clear();
    me->order_iters.clear();
    me->deferred_order.clear();
    me->deferred_next = 0;
    me->deferred_count = 0;
    me->rows_deleted = false;
    return;
  }
  // Looking for the lost rows takes a walk over the whole store, so it is put off until the next
  // deferred write and done once for many deletions.
  if (me->deferred_count > 0) me->rows_deleted = true;
}

std::string PreviewRows::stored_markup(const GtkTreeIter& iter) {
  gchar* markup = nullptr;
  GtkTreeIter it = iter;
  // Without the flag, before_read could write the deferred markup during this very read, and
  // on_row_changed would compare against the wrong text.
  reading = true;
  gtk_tree_model_get(GTK_TREE_MODEL(store), &it, markup_column, &markup, -1);
  reading = false;
  std::string out = markup ? markup : "";
  g_free(markup);
  return out;
}

void PreviewRows::read(const GtkTreeIter& iter, Row& row) {
  gchar* filename = nullptr;
  gboolean include = FALSE;
  gchar* info = nullptr;
  gchar* markup = nullptr;
  GtkTreeIter it = iter;
  // walk has set deferred_count to 0 before it reads, so before_read returns at once and the
  // markup arrives as stored. The strings are copies that must be freed.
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
  // What older passes left for later is this pass's to decide again: the store holds each row's
  // markup as it was built from the row's proposal.
  for (const void* key : deferred_order) {
    const auto found = rows.find(key);
    if (found != rows.end()) found->second.deferred = false;
  }
  deferred_order.clear();
  deferred_next = 0;
  deferred_count = 0;
  rows_deleted = false;
  GtkTreeModel* model = GTK_TREE_MODEL(store);
  const auto count = static_cast<std::size_t>(gtk_tree_model_iter_n_children(model, nullptr));
  order.reserve(count);
  order_iters.reserve(count);
  GtkTreeIter iter;
  for (bool more = gtk_tree_model_get_iter_first(model, &iter); more;
       more = gtk_tree_model_iter_next(model, &iter)) {
    // A new key gets a default entry here. Growth of an unordered_map does not move its elements,
    // so the pointers already in order stay good.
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
    // With 100 rows in the list, 264 entries are tolerated and the 265th starts the sweep. Only
    // entries this pass did not see are erased, so no pointer in order is lost.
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
  // The store emits row-changed inside the set call; without the flag the handler would mark the
  // row stale and the next walk would read it again for nothing.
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

void PreviewRows::write_late_through(LateWriter writer, Relayout relayout_from) {
  late_writer = std::move(writer);
  relayout = std::move(relayout_from);
}

void PreviewRows::defer_markup(std::size_t i, const ProposedName& proposal) {
  Row& row = *order[i];
  // The count is of rows, not of keys in deferred_order: a row deferred twice counts once, is
  // written with the later proposal, and its second key is skipped.
  if (!row.deferred) ++deferred_count;
  row.deferred = true;
  row.deferred_proposal = proposal;
  row.iter = order_iters[i];
  deferred_order.push_back(row.iter.user_data);
}

void PreviewRows::drop_deferred(Row& row) {
  if (!row.deferred) return;
  row.deferred = false;
  --deferred_count;
}

bool PreviewRows::write_deferred(Row& row, bool prove) {
  // The flag is cleared before anything is written, so a read of this row's markup during the
  // write does not start the same write again through before_read.
  drop_deferred(row);
  std::string markup =
      preview_markup(row.naming.old_name, row.deferred_proposal, row.info, palette);
  row.proposal = row.deferred_proposal;
  row.proposal_known = true;
  if (markup == row.markup) return true;
  GtkTreeIter iter = row.iter;
  const auto write = [&] {
    writing = true;
    gtk_list_store_set(store, &iter, markup_column, markup.c_str(), -1);
    writing = false;
  };
  bool kept = true;
  if (late_writer) {
    GtkTreePath* path = gtk_tree_model_get_path(GTK_TREE_MODEL(store), &iter);
    const int index = path ? gtk_tree_path_get_indices(path)[0] : 0;
    if (path) gtk_tree_path_free(path);
    kept = late_writer(index, row.markup, markup, write, prove);
    if (!kept && relayout) relayout(index);
  } else {
    write();
  }
  // The writer gets row.markup by reference as the old text, so it is replaced only after the
  // writer has returned.
  row.markup = std::move(markup);
  return kept;
}

void PreviewRows::forget_deleted_rows() {
  rows_deleted = false;
  std::unordered_set<const void*> live;
  live.reserve(order.size());
  GtkTreeModel* model = GTK_TREE_MODEL(store);
  GtkTreeIter iter;
  for (bool more = gtk_tree_model_get_iter_first(model, &iter); more;
       more = gtk_tree_model_iter_next(model, &iter))
    live.insert(iter.user_data);
  for (std::size_t i = deferred_next; i < deferred_order.size(); ++i) {
    if (live.count(deferred_order[i])) continue;
    const auto found = rows.find(deferred_order[i]);
    if (found != rows.end()) drop_deferred(found->second);
    // No row has a null key, so the write loops pass over this place even if the old pointer comes
    // back with a new row.
    deferred_order[i] = nullptr;
  }
}

void PreviewRows::write_deferred_now() {
  if (rows_deleted) forget_deleted_rows();
  for (; deferred_next < deferred_order.size(); ++deferred_next) {
    const auto found = rows.find(deferred_order[deferred_next]);
    if (found != rows.end() && found->second.deferred) write_deferred(found->second, false);
  }
  deferred_order.clear();
  deferred_next = 0;
}

bool PreviewRows::write_some() {
  if (rows_deleted) forget_deleted_rows();
  const gint64 until = g_get_monotonic_time() + kWriteSliceUs;
  while (deferred_next < deferred_order.size()) {
    // The position moves on before the write, so write_deferred_now, called below when a size is
    // not proven, continues with the next row.
    const auto found = rows.find(deferred_order[deferred_next++]);
    if (found == rows.end() || !found->second.deferred) continue;
    if (!write_deferred(found->second, true)) {
      // The view lays out anew: the rest need no proof.
      write_deferred_now();
      return false;
    }
    // The clock is checked after a write, so each slice gets at least one waiting row done. With
    // rows of 1500 us the checks fall at 1500, 3000 and 4500, and the slice ends after three.
    if (g_get_monotonic_time() >= until) break;
  }
  // Returning true keeps the idle call connected for another slice; false removes it.
  if (deferred_next < deferred_order.size()) return true;
  deferred_order.clear();
  deferred_next = 0;
  return false;
}

void PreviewRows::write_deferred_later() {
  // One idle call is enough even across passes, since write_some looks at deferred_order afresh
  // each time.
  if (deferred_count == 0 || writing_later.connected()) return;
  // Below the redraw: the rows on screen are shown first.
  writing_later = Glib::signal_idle().connect(sigc::mem_fun(*this, &PreviewRows::write_some),
                                              Glib::PRIORITY_DEFAULT_IDLE);
}

void PreviewRows::before_read(GtkTreeIter* iter, gpointer self) {
  auto* me = static_cast<PreviewRows*>(self);
  if (me->deferred_count == 0 || me->reading || me->writing) return;
  const auto found = me->rows.find(iter->user_data);
  if (found == me->rows.end() || !found->second.deferred) return;
  found->second.iter = *iter;
  // The key of a row written here stays in deferred_order and is skipped later because its flag is
  // off.
  if (!me->write_deferred(found->second, true)) me->write_deferred_now();
}
