#pragma once

#include <gtk/gtk.h>

// An icon view works out its width request from every item, a full pass over its items for
// each change of the list beside the three its layout makes. With its item width set and its
// columns left to it, every item is as wide as the widest item's cells or the item width,
// whichever is more, and the request follows from that one width. From
// answer_width_from_layout on, view's width request is worked out from the width its items
// had in its last layout; a layout that gives them another width asks for the view's size
// again, which GTK settles within the same frame, so a wider text comes out as before at the
// cost of one more layout. Before the first layout, with a fixed number of columns or without
// an item width, the items are measured as before.
void answer_width_from_layout(GtkIconView* view);
// Measures view's width requests again from now on.
void measure_width_requests(GtkIconView* view);
