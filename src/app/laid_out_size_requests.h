#pragma once

#include <gtk/gtk.h>

// An icon view's size requests measure every item, each a full pass over its items for every
// change of the list beside the three its layout makes. The two kinds below answer them from
// the view's last layout instead, each only where that answer is what measuring would give.

// A scrolled window that always shows its vertical scroll bar and does not pass on its child's
// natural height never reads the height its child asks for; neither does the child's own
// allocation while it fills the height it is given. An icon view still works out that height
// from every item, several times per resize: three full passes over its items of the six to
// eight that each change of the list costs. From skip_unread_height_requests on, while view sits
// in such a scrolled window and fills its height, its height requests are answered with the
// height it was last laid out at instead; in any other place they are measured as before.
void skip_unread_height_requests(GtkWidget* view);
// Measures view's height requests again from now on.
void measure_height_requests(GtkWidget* view);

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
