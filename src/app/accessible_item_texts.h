#pragma once

#include <gtkmm/iconview.h>

#include <vector>

// Keeps the texts of an icon view's accessible items current through a pass that writes many
// rows, at the cost of one accessibility event per item an assistive technology holds rather
// than one per row written.
//
// GTK 3's icon view accessible answers every row change by refreshing the text of that row's
// accessible item, if one exists, and by emitting "visible-data-changed", which the bridge
// sends over the bus to every listener; it offers no way to announce many rows at once. So
// the accessible's row handler is held back while a pass writes rows, and afterwards the row
// change is shown to it again only for the rows whose items exist (those an assistive
// technology has asked for), or, when there are none, one "visible-data-changed" is emitted.
class AccessibleItemTexts {
 public:
  // view must have its model; the items it hands out are followed from now on.
  explicit AccessibleItemTexts(Gtk::IconView& view);

  // Holds the accessible's row handler back; view_handler is the view's own one, held already.
  void hold(gulong view_handler);
  // Notes that row index has been written.
  void note(int index);
  // Lets the handler go and brings the items of the rows written up to date.
  void release();

 private:
  Gtk::IconView& view;
  gulong held = 0;  // the accessible's row handler while held, else 0
  std::vector<bool> written;
  bool wrote_any = false;
};
