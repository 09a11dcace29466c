#pragma once

#include <gtkmm/cellrenderertext.h>
#include <pango/pango.h>

#include <array>
#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

#include "itemview/text_size_proof.h"

// Text cell renderer fed with Pango markup through show_markup. An icon view applies the cell
// data of every item several times per layout and measures every item again after any row
// change; this renderer parses each distinct markup text once and remembers the sizes it has
// measured for it, so only texts it has not seen cost a parse and a measurement. Texts wrap at
// the width they are given, and the sizes it remembers follow the wrap width and mode.
class CellRendererCachedText : public Gtk::CellRendererText {
 public:
  CellRendererCachedText();
  ~CellRendererCachedText() override;

  // Wraps every text within a cell of cell_width (padding included), word by word and a word
  // wider than that character by character: no text asks for a wider cell, and every character
  // of it shows.
  void wrap_within(int cell_width);
  // Shows markup exactly as the "markup" property would (its plain text in "text", its
  // styling in "attributes"); markup that does not parse shows as an empty text. To be called
  // before any measurement of the cell.
  void show_markup(const std::string& markup);
  // Shows markup for the item of row, a key that stays the same for as long as the row lives
  // (a list store iterator's first pointer): a row showing the text it showed last time costs a
  // lookup and a comparison, not a parse. markup may be null for an empty text.
  void show_row(const void* row, const char* markup);
  // As show_row, but the "text" and "attributes" properties are left as they are until
  // show_picked(): measuring a known text needs neither, and a view measures every item
  // several times for each time it draws a few. The renderer's own drawing and the stock
  // measurements it falls back on bring the properties up to date themselves; whoever else
  // reads them calls show_picked() first.
  void pick_row(const void* row, const char* markup);
  // Makes "text" and "attributes" show the text last picked or shown.
  void show_picked() const {
    if (current) show_entry(*current);
  }
  // What is known of a text's size, and of one paragraph laid out alone.
  using Known = TextCellSize;
  using LineSize = ParagraphSize;

  // What keeps_size learned of one row's text, kept by the caller beside the row: the next
  // change of the row is then told without looking its old text up.
  struct SizeNote {
    std::string markup;     // the text it describes
    unsigned epoch = 0;     // the renderer's size epoch it was made in; 0 for none
    Known size;             // the text's size
    bool has_line = false;  // the paragraph [line_begin, line_end) of markup measured line
    std::size_t line_begin = 0;
    std::size_t line_end = 0;
    LineSize line;
  };

  // Whether new_markup, shown instead of old_markup, leaves the cell exactly as large as
  // old_markup made it at every width the cell has been measured at. False whenever that
  // cannot be told for sure (old_markup not measured yet, a text that wraps, a line of another
  // height or a wider one); then the item must be measured again. widget is the one measured on.
  // note, when given, is the caller's note on old_markup's row: what an earlier call learned of
  // the row's text, used when it still describes old_markup and no text has been measured at
  // the view's request since; it then describes new_markup, or nothing when false is returned.
  bool keeps_size(const std::string& old_markup, const std::string& new_markup, Gtk::Widget& widget,
                  SizeNote* note = nullptr);
  // Makes note describe markup ahead of its row's next change: the sizes known of markup, and
  // the size of its paragraph before the last (in a text of three paragraphs or more, where a
  // name that changes stands), measured now unless known. False, with note describing nothing,
  // when markup's size is not known exactly.
  bool prepare_note(const std::string& markup, Gtk::Widget& widget, SizeNote& note);
  // Whether note describes markup now.
  bool note_holds(const SizeNote& note, const std::string& markup) const {
    return note.epoch == size_epoch && note.markup == markup;
  }
  // The widths markup has been measured at so far, the one without a width (-1) included.
  std::vector<int> measured_widths(const std::string& markup) const;
  // The minimum and natural width of markup on widget, measured now unless known.
  void widths_of(const std::string& markup, Gtk::Widget& widget, int& minimum, int& natural);
  // The natural height of markup at width on widget, measured now unless known.
  int height_at(const std::string& markup, Gtk::Widget& widget, int width);
  // Whether texts not seen before are now measured in one layout of the renderer's own (the
  // first few were measured the stock way too and came out the same).
  bool measures_alone() const { return alone == Alone::trusted; }
  // What measuring a text not seen before has cost lately, in microseconds; 0 before the first.
  gint64 new_text_cost_us() const { return new_text_cost; }
  // Forgets every measured size: to be called when the font, theme or scale may have changed.
  void clear_size_cache();
  // With used false, every size is measured the stock way each time it is asked for, and no
  // text is ever said to keep its size.
  void use_size_cache(bool used) { size_cache = used; }
  bool size_cache_used() const { return size_cache; }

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

  // What is known of markup's size; false for nothing.
  bool known_size(const std::string& markup, Known& out) const;

  // Whether the shown text, measured as a whole, fits width without wrapping.
  bool fits_unwrapped(GtkWidget* widget, int width) const;
  // The size requests, which GTK asks of every item several times in each layout. The class's
  // own functions call them directly, not through the C++ wrappers of the vfuncs (a look-up of
  // the renderer's and the widget's wrappers and a cast of each, per call).
  void preferred_width(GtkWidget* widget, int& minimum_width, int& natural_width) const;
  void preferred_height_for_width(GtkWidget* widget, int width, int& minimum_height,
                                  int& natural_height) const;
  void preferred_height(GtkWidget* widget, int& minimum_height, int& natural_height) const;
  // The stock renderer's size requests of the shown text.
  void stock_width(GtkWidget* widget, int& minimum_width, int& natural_width) const;
  void stock_height_for_width(GtkWidget* widget, int width, int& minimum_height,
                              int& natural_height) const;
  void stock_height(GtkWidget* widget, int& minimum_height, int& natural_height) const;
  // Points the size requests of this renderer's class at the functions above.
  void take_size_requests();
  static void class_preferred_width(GtkCellRenderer* cell, GtkWidget* widget, int* minimum_width,
                                    int* natural_width);
  static void class_preferred_height_for_width(GtkCellRenderer* cell, GtkWidget* widget, int width,
                                               int* minimum_height, int* natural_height);
  static void class_preferred_height(GtkCellRenderer* cell, GtkWidget* widget, int* minimum_height,
                                     int* natural_height);
  // The entry of markup, parsed on first sight.
  Entry& entry_for(const std::string& markup);
  // Points the text properties at entry, unless they show it already.
  void show_entry(const Entry& entry) const;
  // keeps_size without its note's upkeep: on true, the new text's size is in proven_size and,
  // when one paragraph changed, that paragraph's place and size in proven_paragraph.
  bool prove_same_size(const std::string& old_markup, const std::string& new_markup,
                       Gtk::Widget& widget, const SizeNote* note);
  // A text was measured: notes made before no longer hold, unless keeps_size's callers asked.
  void sizes_measured() const;
  // The wrap width or mode changed: sizes that depend on them are forgotten.
  void wrapping_changed();
  int seen_wrap_width = -1;        // the wrap width the remembered sizes hold for, -1 for none
  bool drawing_unwrapped = false;  // the wrap width is put aside while a text is drawn
  // Draws the text shown, a selected item's in the selected state's text colour.
  void draw_shown(const Cairo::RefPtr<Cairo::Context>& cr, Gtk::Widget& widget,
                  const Gdk::Rectangle& background_area, const Gdk::Rectangle& cell_area,
                  Gtk::CellRendererState flags);
  Pango::WrapMode seen_wrap_mode = Pango::WRAP_WORD;

  bool size_cache = true;
  std::unordered_map<std::string, Entry> entries;
  // The entry last shown for each row, by the row's key; checked against the row's text.
  std::unordered_map<const void*, std::pair<const std::string*, Entry*>> rows;
  // Sizes of texts not shown yet, inferred by keeps_size from the text they replaced.
  std::unordered_map<std::string, Known> inferred_sizes;
  // Measures the shown text's widths and its height unwrapped in one layout, laid out as the
  // stock renderer lays it out; the stock renderer lays the text out twice and asks the font
  // for its metrics each time. False when that cannot be trusted here: the renderer is set up
  // for wrapping, an ellipsis or font changes of its own, or one of the first texts measured
  // both ways came out otherwise.
  bool measure_alone(GtkWidget* widget, int& minimum_width, int& natural_width, int& height) const;
  enum class Alone { unchecked, probing, trusted, untrusted };
  static constexpr int kAloneProbes = 16;
  mutable Alone alone = Alone::unchecked;
  mutable int probes_left = 0;
  // Notes that a stock measurement of the shown text took since_us (a monotonic time) till now.
  void note_measurement(gint64 since_us, bool new_text) const;
  // Cost of the stock measurements of the texts measured in the current round, and how many.
  mutable gint64 round_cost_us = 0;
  mutable int round_texts = 0;
  mutable gint64 new_text_cost = 0;  // the average of the last full round
  // The entry shown now, or null before the first show_markup.
  Entry* current = nullptr;
  // The entry whose text and attributes the properties hold, or null.
  mutable const Entry* shown = nullptr;
  // Size proof upkeep.
  mutable unsigned size_epoch = 1;  // grows with every measurement made at the view's request
  bool measuring_texts = false;     // widths_of or height_at is measuring
  TextSizeProof proof;              // the proofs, with the sizes of the paragraphs they laid out
  // What the last proof found.
  Known proven_size;
  KnownParagraph proven_paragraph;
};
