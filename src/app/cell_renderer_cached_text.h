#pragma once

#include <gtkmm/cellrenderertext.h>

#include <string>
#include <unordered_map>
#include <vector>

// Text cell renderer that remembers the sizes it has measured for each markup text and width,
// so that an icon view, which measures every item again after any row change, re-measures
// only texts it has not seen. Texts still wrap at the width they are given.
class CellRendererCachedText : public Gtk::CellRendererText {
public:
  CellRendererCachedText();
  ~CellRendererCachedText() override;

  // Names the markup text the renderer holds now; the icon view's cell data function calls
  // this after the markup attribute has been applied, before any measurement of the cell.
  void set_size_key(const std::string& markup);
  // Forgets every measured size: to be called when the font, theme or scale may have changed.
  void clear_size_cache();

protected:
  void get_preferred_width_vfunc(Gtk::Widget& widget, int& minimum_width,
                                 int& natural_width) const override;
  void get_preferred_height_for_width_vfunc(Gtk::Widget& widget, int width, int& minimum_height,
                                            int& natural_height) const override;
  void get_preferred_height_vfunc(Gtk::Widget& widget, int& minimum_height,
                                  int& natural_height) const override;

private:
  struct Measured {
    bool has_width = false;
    int minimum_width = 0;
    int natural_width = 0;
    // (width asked for, minimum height, natural height); an item is measured at few widths.
    std::vector<int> heights;
  };
  // The entry of the current key, or null while no key is set.
  Measured* current() const;

  std::string key;
  bool key_set = false;
  mutable std::unordered_map<std::string, Measured> sizes;
};
