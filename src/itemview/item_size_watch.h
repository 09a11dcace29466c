#pragma once

#include <gtkmm/iconview.h>
#include <sigc++/connection.h>

#include <string>
#include <utility>
#include <vector>

#include "itemview/cell_renderer_cached_text.h"

// Watches the texts written into the rows of an icon view during one pass and tells whether the
// view's layout still holds afterwards, so the pass can end in a redraw instead of measuring and
// placing every item again. The layout holds when no item's visual row changes its height: a
// new text that takes its old text's size changes nothing, and a text of another height (an
// unticked item losing its second name line) changes nothing while a taller item stays beside
// it. Anything it cannot tell for sure counts as a change.
class ItemSizeWatch {
 public:
  ItemSizeWatch(Gtk::IconView& view, CellRendererCachedText& text_cell, int markup_column);
  ~ItemSizeWatch();
  ItemSizeWatch(const ItemSizeWatch&) = delete;
  ItemSizeWatch& operator=(const ItemSizeWatch&) = delete;

  // Starts a pass over the view's rows.
  void begin();
  // Notes that row index is about to show new_markup instead of old_markup.
  void note(int index, const std::string& old_markup, const std::string& new_markup);
  // Outside a pass: whether row index, showing new_markup instead of old_markup, keeps its size
  // by itself (its neighbours are not looked at).
  bool keeps_size(int index, const std::string& old_markup, const std::string& new_markup);
  // After the rows are written: whether every item keeps its place and size.
  bool layout_holds();
  // Once the main loop is idle, prepares a note for every row that has none, a few rows at a
  // time: the first change of many rows after a load then measures nothing on the spot.
  void prepare_notes_later();

 private:
  // Prepares notes for the next rows for a few milliseconds; false when every row has one.
  bool prepare_some();
  // The markup the model holds now at index.
  std::string markup_at(int index);
  // The text cell's heights for markup at each of widths; false if any cannot be had.
  bool heights(const std::string& markup, const std::vector<int>& widths, std::vector<int>& out);

  Gtk::IconView& view;
  CellRendererCachedText& text_cell;
  int markup_column;
  bool broken = false;  // a change this watch cannot follow has been noted
  // Rows whose text height may have changed: index, old markup.
  std::vector<std::pair<int, std::string>> changed;
  // By row index: what the text cell learned of the row's text at its last change.
  std::vector<CellRendererCachedText::SizeNote> notes;
  sigc::connection preparing;       // the idle call of prepare_some
  std::size_t next_to_prepare = 0;  // the row prepare_some looks at next
};
