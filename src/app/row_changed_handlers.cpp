#include "app/row_changed_handlers.h"

#include <gtk/gtk.h>

#include <algorithm>

namespace {

// Blocks every unblocked row-changed handler on model matching data (any when match_data is
// false) and returns their ids: each one found is blocked at once, so the next search finds the
// next one.
std::vector<gulong> block_matching(gpointer model, bool match_data, gpointer data) {
  const guint row_changed = g_signal_lookup("row-changed", GTK_TYPE_TREE_MODEL);
  const auto match = static_cast<GSignalMatchType>(G_SIGNAL_MATCH_ID | G_SIGNAL_MATCH_UNBLOCKED |
                                                   (match_data ? G_SIGNAL_MATCH_DATA : 0));
  std::vector<gulong> ids;
  for (gulong id;
       (id = g_signal_handler_find(model, match, row_changed, 0, nullptr, nullptr, data)) != 0;) {
    g_signal_handler_block(model, id);
    ids.push_back(id);
  }
  return ids;
}

}  // namespace

std::vector<gulong> block_row_changed_handlers(gpointer model) {
  return block_matching(model, false, nullptr);
}

std::vector<gulong> row_changed_handlers_of(gpointer model, gpointer data) {
  std::vector<gulong> ids = block_matching(model, true, data);
  unblock_handlers(model, ids);
  std::sort(ids.begin(), ids.end());
  return ids;
}

void unblock_handlers(gpointer model, const std::vector<gulong>& ids) {
  for (const gulong id : ids) g_signal_handler_unblock(model, id);
}
