#pragma once

#include <gtkmm/iconview.h>

#include <cstddef>

#include "itemview/icon_view_layout.h"

// The icon view an ItemView keeps: GTK's own, built on the item view's cell area, whose size
// requests can be answered from its last layout.
//
// An icon view's size requests measure every item, each a full pass over its items for every
// change of the list beside the three its layout makes. The two answers below come from the
// view's last layout instead, each only where that answer is what measuring would give; from
// answer_from_layout(true) on, in any other place the view measures as GTK does.
//
// Height: a scrolled window that always shows its vertical scroll bar and does not pass on its
// child's natural height never reads the height its child asks for; neither does the child's
// own allocation while it fills the height it is given. An icon view still works out that height
// from every item, several times per resize: three of the full passes over its items that each
// change of the list costs. In such a scrolled window, while the view fills its height, its
// height requests are answered with the height it was last laid out at.
//
// Width: with its item width set and its columns left to it, every item is as wide as the widest
// item's cells or the item width, whichever is more, and the request follows from that one
// width, the width its items had in its last layout. A layout that gives them another width
// asks for the view's size again, which GTK settles within the same frame, so a wider text comes
// out as before at the cost of one more layout. Before the first layout, with a fixed number of
// columns or without an item width, the items are measured.
//
// Layout: from answer_from_layout(true) on, a layout goes on from the first item whose size the
// view forgot where it can (see IconViewLayout), rather than measuring every item again.
class ItemIconView : public Gtk::IconView {
 public:
  ItemIconView();
  ~ItemIconView() override;

  // Whether the size requests are answered from the last layout where they can be.
  void answer_from_layout(bool answer);
  bool answers_from_layout() const { return answering; }
  // Whether layouts go on from the first changed item where they can, and how many have.
  bool carries_layout_on() const { return carrying_on; }
  std::size_t layouts_carried_on() const { return carried_on; }

  // Every item may have changed size, as the view cannot tell (a cell's size was set): the next
  // layout measures them all.
  void forget_layout() { layout.forget(); }
  // Items from index on may have changed size: the view measures them again at its next
  // layout, and the items before them too unless it can carry its layout on. False, with
  // nothing done, when it cannot: the view must hear of a row change then.
  bool forget_sizes_from(std::size_t index) {
    if (carrying_on) layout.forget_sizes_from(index);
    return carrying_on;
  }
  // Before the view lets go of its model for rows to be inserted: notes where its items stand.
  void keep_places() {
    if (carrying_on) layout.keep_places();
  }
  // The view has its model back, and its first rows rows are the rows they were: their items
  // stand where they stood, and the next layout goes on from there.
  void restore_places(std::size_t rows) {
    if (carrying_on) layout.restore_places(rows);
  }

 protected:
  void get_preferred_width_vfunc(int& minimum_width, int& natural_width) const override;
  void get_preferred_height_vfunc(int& minimum_height, int& natural_height) const override;
  void get_preferred_height_for_width_vfunc(int width, int& minimum_height,
                                            int& natural_height) const override;
  void on_size_allocate(Gtk::Allocation& allocation) override;
  // A new style or direction may change every item's size; the view does not forget them.
  void on_style_updated() override;
  void on_direction_changed(Gtk::TextDirection previous_direction) override;

 private:
  // Whether nobody reads the view's height request.
  bool height_unread() const;
  // The height the view was last laid out at: its scrolled content's full height.
  int last_laid_out_height() const;
  // Whether the width request follows from the last layout; if so, the item width and count.
  bool width_from_layout(int& item_width, int& items) const;
  // The width one item was given in the last layout, -1 with no items.
  int item_width_laid_out() const;

  IconViewLayout layout;
  bool answering = false;
  bool carrying_on = false;  // layouts go on from the first changed item where they can
  std::size_t carried_on = 0;
  int laid_out_item_width = -1;  // with padding, as the items were last laid out; -1 before
};
