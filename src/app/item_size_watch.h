#pragma once

#include <gtkmm/iconview.h>

#include <string>
#include <utility>
#include <vector>

#include "app/cell_renderer_cached_text.h"

// Watches the texts written into the rows of an icon view during one pass and tells whether the
// view's layout still holds afterwards, so the pass can end in a redraw instead of measuring and
// placing every item again. The layout holds when no item's visual row changes its height: a
// new text that takes its old text's size changes nothing, and a text of another height (an
// unticked item losing its second name line) changes nothing while a taller item stays beside
// it. Anything it cannot tell for sure counts as a change.
class ItemSizeWatch {
 public:
  ItemSizeWatch(Gtk::IconView& view, CellRendererCachedText& text_cell, int markup_column);

  // Starts a pass over the view's rows.
  void begin();
  // Notes that row index is about to show new_markup instead of old_markup.
  void note(int index, const std::string& old_markup, const std::string& new_markup);
  // After the rows are written: whether every item keeps its place and size.
  bool layout_holds();

 private:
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
};
