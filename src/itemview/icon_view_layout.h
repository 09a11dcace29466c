#pragma once

#include <gtk/gtk.h>

#include <cstddef>
#include <vector>

// An icon view's layout carried on from the one before, where GTK would measure every item
// again.
//
// GTK 3's icon view measures each of its items three times at every layout, whatever changed:
// a list of 20,000 rows that grew by a few hundred at its end costs a fifth of a second a frame,
// and that is the longest wait of a long load. GTK forgets an item's size (its width is -1) when
// its row changes or anything happens that may change sizes, and a new row's item has none; the
// items before the first such item stand where they stood. allocate() keeps their rows and
// lays out from the row of the first changed item on, as GTK's layout would, then does the rest
// of GTK's size allocation. It writes what GTK's layout writes (the items' places, the rows'
// cell contexts, the content's size), so drawing, hit tests, the keyboard and the accessible find
// them as after GTK's own; the private fields it reaches are checked by a probe (usable()),
// which also lays a view out both ways and compares every item.
//
// Only a layout like the last is carried on: the same width, item width, spacings and padding,
// the columns left to the view, left to right, items stacked top to bottom, a content taller
// than the view (nothing spread over its height), no cell being edited, no scroll waiting, and
// no new item wider than the items. Any other is GTK's, and record() notes what it made.
class IconViewLayout {
 public:
  // Whether the installed GTK lays out as assumed here; the probe runs on the first call.
  static bool usable();

  // Lays view out; none of the calls below may be made unless usable().
  explicit IconViewLayout(GtkIconView* laid_out_view) : view(laid_out_view) {}

  // Gives the view allocation, laying it out from its first changed item on, with everything
  // else GTK's size allocation does. False, with nothing changed that GTK's layout would not
  // set afresh, when GTK must lay out every item; record() follows GTK's allocation then.
  bool allocate(const GtkAllocation& allocation);
  // Notes the layout GTK's own allocation made, when it is one allocate can carry on.
  void record();
  // Forgets the last layout: the next one is GTK's.
  void forget() { laid_out = false; }
  // The items from index on may change size: the view forgets their sizes, as it forgets every
  // item's when it hears of a row change, and lays out again.
  void forget_sizes_from(std::size_t index);

  // Before the view lets go of its model for rows to be inserted: notes how many of its items
  // stand where they were laid out.
  void keep_places();
  // The view has its model back and made its items anew; its first rows rows are the rows they
  // were before keep_places. Their items go back to where they stood, as if the rows had been
  // inserted with the model attached.
  void restore_places(std::size_t rows);

 private:
  // How many items, from the first on, stand where the last layout put them; the list's length
  // in items.
  std::size_t items_in_place(std::size_t& items) const;
  // Whether the view's settings are those of the last layout, in a layout of that width.
  bool same_settings(int width) const;
  // The settings, as now.
  void note_settings(int width);

  GtkIconView* view;
  bool laid_out = false;  // the last layout is one allocate can carry on
  int width = 0;          // the view's allocated width then
  int columns = 0;        // items in a row
  int item_width = 0;     // an item's width, without its padding
  int margin = 0, padding = 0, row_spacing = 0, column_spacing = 0, item_width_set = 0;
  std::vector<int> row_y;       // the top of each row's items
  std::vector<int> row_height;  // the height of each row's items
  std::size_t items_laid_out = 0;
  std::size_t kept = 0;  // the items keep_places found in place
};
