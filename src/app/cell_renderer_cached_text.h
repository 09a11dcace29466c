#pragma once

#include <gtkmm/cellrenderertext.h>
#include <pango/pango.h>

#include <string>
#include <unordered_map>
#include <vector>

// Text cell renderer fed with Pango markup through show_markup. An icon view applies the cell
// data of every item several times per layout and measures every item again after any row
// change; this renderer parses each distinct markup text once and remembers the sizes it has
// measured for it, so only texts it has not seen cost a parse and a measurement. Texts still
// wrap at the width they are given.
class CellRendererCachedText : public Gtk::CellRendererText {
 public:
  CellRendererCachedText();
  ~CellRendererCachedText() override;

  // Shows markup exactly as the "markup" property would (its plain text in "text", its
  // styling in "attributes"); markup that does not parse shows as an empty text. Called
  // from the icon view's cell data function, before any measurement of the cell.
  void show_markup(const std::string& markup);
  // Forgets every measured size: to be called when the font, theme or scale may have changed.
  void clear_size_cache();

 protected:
  void get_preferred_width_vfunc(Gtk::Widget& widget, int& minimum_width,
                                 int& natural_width) const override;
  void get_preferred_height_for_width_vfunc(Gtk::Widget& widget, int width, int& minimum_height,
                                            int& natural_height) const override;
  void get_preferred_height_vfunc(Gtk::Widget& widget, int& minimum_height,
                                  int& natural_height) const override;
  // Draws a selected item's text in the selected state's text colour: the colours of the
  // markup would vanish on the selection background. Any other item draws as shown.
  void render_vfunc(const Cairo::RefPtr<Cairo::Context>& cr, Gtk::Widget& widget,
                    const Gdk::Rectangle& background_area, const Gdk::Rectangle& cell_area,
                    Gtk::CellRendererState flags) override;

 private:
  // One distinct markup text: what it shows and the sizes measured for it.
  struct Entry {
    Entry() = default;
    Entry(const Entry&) = delete;
    Entry& operator=(const Entry&) = delete;
    ~Entry();

    std::string text;
    PangoAttrList* attributes = nullptr;  // owned; null for none
    // The attributes without their colours, for a selected item; made when first drawn so.
    PangoAttrList* selected_attributes = nullptr;  // owned
    bool has_width = false;
    int minimum_width = 0;
    int natural_width = 0;
    // (width asked for, minimum height, natural height); an item is measured at few widths.
    std::vector<int> heights;
  };

  // Whether the shown text, measured as a whole, fits width without wrapping.
  bool fits_unwrapped(Gtk::Widget& widget, int width) const;
  // The entry of markup, parsed on first sight.
  Entry& entry_for(const std::string& markup);

  std::unordered_map<std::string, Entry> entries;
  // The entry shown now, or null before the first show_markup.
  Entry* current = nullptr;
};
