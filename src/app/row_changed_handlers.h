#pragma once

#include <glib-object.h>

#include <vector>

// Blocks every row-changed handler on model that is not blocked now and returns their ids, so
// that a change can be shown to one chosen handler alone.
std::vector<gulong> block_row_changed_handlers(gpointer model);

// The ids of the unblocked row-changed handlers on model connected with data, oldest first
// (handler ids only grow).
std::vector<gulong> row_changed_handlers_of(gpointer model, gpointer data);

// Unblocks the handlers of ids on model, as block_row_changed_handlers left them.
void unblock_handlers(gpointer model, const std::vector<gulong>& ids);
