#include "app/row_changed_handlers.h"

#include <gtk/gtk.h>

std::vector<gulong> block_row_changed_handlers(gpointer model) {
  const guint row_changed = g_signal_lookup("row-changed", GTK_TYPE_TREE_MODEL);
  const auto unblocked =
      static_cast<GSignalMatchType>(G_SIGNAL_MATCH_ID | G_SIGNAL_MATCH_UNBLOCKED);
  std::vector<gulong> ids;
  // Each one found is blocked at once, so the next search finds the next one.
  for (gulong id; (id = g_signal_handler_find(model, unblocked, row_changed, 0, nullptr, nullptr,
                                              nullptr)) != 0;) {
    g_signal_handler_block(model, id);
    ids.push_back(id);
  }
  return ids;
}

void unblock_handlers(gpointer model, const std::vector<gulong>& ids) {
  for (const gulong id : ids) g_signal_handler_unblock(model, id);
}
