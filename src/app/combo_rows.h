#pragma once

#include "loading/thumbnail.h"
#include "ordering/row_compare.h"
#include "renaming/naming_rule.h"

// The window's combos speak in row numbers; everything behind them speaks in these values.
// Each pair below is the one place where a combo's rows meet their meaning.

// Zoom of an active zoom_combo row: 0 small, 2 large, any other (1, or -1 for none) medium.
Zoom zoom_for_row(int row);
// The zoom_combo row that shows zoom.
int row_for(Zoom zoom);

// Sort mode of an active sort_combo row: 0 by name, 1 oldest first, 3 manual, any other
// (2, or -1 for none) newest first.
SortMode sort_mode_for_row(int row);
// The sort_combo row that shows mode.
int row_for(SortMode mode);

// Naming mode of an active mode_combo row: 0 numbering, 1 find & replace, any other none.
NamingMode naming_mode_for_row(int row);
// The mode_combo row that shows mode; -1 (no active row) for none.
int row_for(NamingMode mode);
