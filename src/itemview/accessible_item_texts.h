#pragma once

#include <gtkmm/iconview.h>

#include <vector>

#include "itemview/item_model.h"
#include "itemview/item_telling_queue.h"

// Keeps the texts of an icon view's accessible items current through a pass that writes many
// rows, at the cost of one accessibility event per item an assistive technology holds rather
// than one per row written.
//
// GTK 3's icon view accessible answers every row change by refreshing the text of that row's
// accessible item, if one exists, and by emitting "visible-data-changed", which the bridge
// sends over the bus to every listener; it offers no way to announce many rows at once. So
// while a pass writes rows its model passes no row change on, and afterwards the accessible
// alone is told of the rows whose items exist (those an assistive technology has asked for),
// or, when there are none, one "visible-data-changed" is emitted. The AT-SPI bridge asks for
// the item of every row it announces as added, so with a listener every row has one: items on
// screen are then brought up to date at once and the others a few at a time from idle calls, so
// a pass no longer waits for thousands of events.
class AccessibleItemTexts {
 public:
  // The items view's accessible hands out are followed from now on; the view's model is model.
  AccessibleItemTexts(Gtk::IconView& view, ItemModel& model);
  AccessibleItemTexts(const AccessibleItemTexts&) = delete;
  AccessibleItemTexts& operator=(const AccessibleItemTexts&) = delete;

  // Whether the accessible can be told of rows alone (see toolkit_reaches): otherwise a pass
  // must let every row change through.
  static bool usable();
  // Whether an assistive technology holds items of the view, going by who references them.
  bool holds_items() const;
  // A pass begins writing rows, its model holding their changes back.
  void hold();
  // Notes that row index has been written.
  void note(int index);
  // The pass is over: brings the items of the rows written up to date, those on screen at
  // once, the others soon after, a few per idle turn of the main loop.
  void release();

 private:
  // Tells the accessible alone of the row of item.
  void refresh(AtkObject* item, unsigned char);

  Gtk::IconView& view;
  ItemModel& model;
  bool held = false;
  std::vector<bool> written;
  bool wrote_any = false;
  ItemTellingQueue items_to_refresh;
};
