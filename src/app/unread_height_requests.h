#pragma once

#include <gtk/gtk.h>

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
