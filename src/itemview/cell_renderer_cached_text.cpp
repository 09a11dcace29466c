#include "itemview/cell_renderer_cached_text.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cstring>

#include "itemview/markup_paragraphs.h"
#include "itemview/text_measure.h"

namespace {

// Texts of rows long gone pile up as names change; past this many the cache starts afresh.
constexpr std::size_t kMaxEntries = 50000;

// Kept as the width of a height asked for without a width; no cell is ever given it.
constexpr int kNoWidth = TextSizeProof::kNoWidth;

// Looks up the remembered height at width; false when none was measured there.
bool find_height(const std::vector<int>& heights, int width, int& minimum, int& natural) {
  for (std::size_t i = 0; i + 2 < heights.size(); i += 3) {
    if (heights[i] == width) {
      minimum = heights[i + 1];
      natural = heights[i + 2];
      return true;
    }
  }
  return false;
}

// The attributes that colour text: a selected item's text takes the selected state's colour.
gboolean is_colour(PangoAttribute* attribute, gpointer) {
  switch (attribute->klass->type) {
    case PANGO_ATTR_FOREGROUND:
    case PANGO_ATTR_BACKGROUND:
    case PANGO_ATTR_UNDERLINE_COLOR:
    case PANGO_ATTR_STRIKETHROUGH_COLOR:
      return TRUE;
    default:
      return FALSE;
  }
}

// The key under which each renderer's GObject points at the renderer.
GQuark renderer_quark() {
  static const GQuark quark = g_quark_from_static_string("quenbrell-cached-text-renderer");
  return quark;
}

// GTK's text renderer, whose size requests the stock measurements are.
GtkCellRendererClass* stock_text_class() {
  static GtkCellRendererClass* const stock =
      GTK_CELL_RENDERER_CLASS(g_type_class_ref(GTK_TYPE_CELL_RENDERER_TEXT));
  return stock;
}

}  // namespace

CellRendererCachedText::Entry::~Entry() {
  if (attributes) pango_attr_list_unref(attributes);
  if (selected_attributes) pango_attr_list_unref(selected_attributes);
}

CellRendererCachedText::CellRendererCachedText() {
  // Whoever changes how the text wraps, the sizes remembered stay those the renderer gives.
  seen_wrap_width = property_wrap_width().get_value();
  seen_wrap_mode = property_wrap_mode().get_value();
  property_wrap_width().signal_changed().connect(
      sigc::mem_fun(*this, &CellRendererCachedText::wrapping_changed));
  property_wrap_mode().signal_changed().connect(
      sigc::mem_fun(*this, &CellRendererCachedText::wrapping_changed));
  take_size_requests();
}

CellRendererCachedText::~CellRendererCachedText() {
  // The GObject may outlive the renderer (a cell area holds it): it then measures the stock way.
  g_object_set_qdata(G_OBJECT(gobj()), renderer_quark(), nullptr);
}

void CellRendererCachedText::wrap_within(int cell_width) {
  int xpad = 0;
  int ypad = 0;
  get_padding(xpad, ypad);
  // Word by word, and a word wider than the cell character by character, as file managers do.
  property_wrap_mode() = Pango::WRAP_WORD_CHAR;
  property_wrap_width() = std::max(1, cell_width - 2 * xpad);
}

void CellRendererCachedText::wrapping_changed() {
  if (drawing_unwrapped) return;
  const int width = property_wrap_width().get_value();
  const Pango::WrapMode mode = property_wrap_mode().get_value();
  if (width == seen_wrap_width && mode == seen_wrap_mode) return;
  const int old_width = seen_wrap_width;
  const bool mode_changed = mode != seen_wrap_mode || (old_width == -1) != (width == -1);
  seen_wrap_width = width;
  seen_wrap_mode = mode;
  // Another way of breaking lines gives a wrapped text other heights at every width.
  if (mode_changed) {
    clear_size_cache();
    return;
  }
  // The wrap width caps a text's minimum width, and the height without a width is the height at
  // that minimum. A text no wider than the old wrap width and the new one keeps both; every
  // other text loses them. Heights at a width given do not depend on the wrap width.
  ++size_epoch;
  inferred_sizes.clear();
  int xpad = 0;
  int ypad = 0;
  get_padding(xpad, ypad);
  const int narrower = std::min(old_width, width);
  for (auto& [markup, entry] : entries) {
    if (entry.has_width && entry.natural_width - 2 * xpad <= narrower) continue;
    entry.has_width = false;
    for (std::size_t i = 0; i + 2 < entry.heights.size();) {
      if (entry.heights[i] == kNoWidth)
        entry.heights.erase(entry.heights.begin() + static_cast<std::ptrdiff_t>(i),
                            entry.heights.begin() + static_cast<std::ptrdiff_t>(i) + 3);
      else
        i += 3;
    }
  }
}

CellRendererCachedText::Entry& CellRendererCachedText::entry_for(const std::string& markup) {
  const auto found = entries.find(markup);
  if (found != entries.end()) return found->second;
  if (entries.size() >= kMaxEntries) {
    current = nullptr;
    shown = nullptr;
    rows.clear();
    entries.clear();
  }
  Entry& entry = entries[markup];
  // The same parse the "markup" property makes, once per text.
  const gint64 started = g_get_monotonic_time();
  char* text = nullptr;
  if (pango_parse_markup(markup.c_str(), -1, 0, &entry.attributes, &text, nullptr, nullptr)) {
    entry.text = text;
    g_free(text);
  } else {
    entry.attributes = nullptr;
  }
  note_measurement(started, false);  // parsing is part of what a new text costs
  // Sizes inferred from another text of the same size are as good as measured ones.
  const auto inferred = inferred_sizes.find(markup);
  if (inferred != inferred_sizes.end()) {
    if (inferred->second.exact) {
      entry.has_width = true;
      entry.natural_width = inferred->second.natural_width;
      entry.minimum_width = inferred->second.minimum_width;
      entry.heights = inferred->second.heights;
    }
    inferred_sizes.erase(inferred);
  }
  return entry;
}

void CellRendererCachedText::show_markup(const std::string& markup) {
  Entry& entry = entry_for(markup);
  current = &entry;
  show_entry(entry);
}

void CellRendererCachedText::show_entry(const Entry& entry) const {
  if (shown == &entry) return;
  shown = &entry;
  // Setting "text" drops the attributes that came with earlier markup, so they go second.
  g_object_set(G_OBJECT(const_cast<GtkCellRendererText*>(gobj())), "text", entry.text.c_str(),
               "attributes", entry.attributes, nullptr);
}

void CellRendererCachedText::show_row(const void* row, const char* markup) {
  pick_row(row, markup);
  show_picked();
}

void CellRendererCachedText::pick_row(const void* row, const char* markup) {
  // A row keeps its key for as long as it lives; another row may get the same key later, so
  // the remembered text is compared before use, in one pass that takes in the terminator.
  const auto known = rows.find(row);
  Entry* entry = nullptr;
  const std::string* seen = known != rows.end() ? known->second.first : nullptr;
  if (seen && std::strncmp(seen->c_str(), markup ? markup : "", seen->size() + 1) == 0) {
    entry = known->second.second;
  } else {
    const std::string text(markup ? markup : "");
    entry = &entry_for(text);
    if (rows.size() >= kMaxEntries) rows.clear();
    rows[row] = {&entries.find(text)->first, entry};
  }
  current = entry;
}

bool CellRendererCachedText::known_size(const std::string& markup, Known& out) const {
  const auto found = entries.find(markup);
  if (found != entries.end() && found->second.has_width && !found->second.heights.empty()) {
    out.natural_width = found->second.natural_width;
    out.minimum_width = found->second.minimum_width;
    out.heights = found->second.heights;
    out.exact = true;
    return true;
  }
  const auto inferred = inferred_sizes.find(markup);
  if (inferred == inferred_sizes.end()) return false;
  out = inferred->second;
  return true;
}

bool CellRendererCachedText::keeps_size(const std::string& old_markup,
                                        const std::string& new_markup, Gtk::Widget& widget,
                                        SizeNote* note) {
  if (old_markup == new_markup) return true;
  if (!size_cache) return false;
  const bool noted = note && note_holds(*note, old_markup);
  const bool kept = prove_same_size(old_markup, new_markup, widget, noted ? note : nullptr);
  if (note) {
    if (kept) {
      note->markup.assign(new_markup);
      note->size = proven_size;
      note->epoch = size_epoch;
      note->has_line = proven_paragraph.known;
      note->line_begin = proven_paragraph.begin;
      note->line_end = proven_paragraph.end;
      note->line = proven_paragraph.size;
    } else {
      note->epoch = 0;
    }
  }
  return kept;
}

bool CellRendererCachedText::prove_same_size(const std::string& old_markup,
                                             const std::string& new_markup, Gtk::Widget& widget,
                                             const SizeNote* note) {
  // The old text's sizes, as the view measured them (or as an earlier call inferred them); a
  // note on the old text holds them already, and maybe the size of its paragraph that changes.
  Known looked_up;
  if (!note && !known_size(old_markup, looked_up)) return false;
  const Known& old_size = note ? note->size : looked_up;
  KnownParagraph noted;
  if (note && note->has_line) noted = {true, note->line_begin, note->line_end, note->line};
  int xpad = 0;
  int ypad = 0;
  get_padding(xpad, ypad);
  if (!proof.same_size(old_markup, new_markup, old_size, note ? &noted : nullptr, xpad,
                       seen_wrap_width, widget.gobj(), proven_size, proven_paragraph))
    return false;
  // Remembered, so the next change of this row can be told without measuring it; a text shown
  // later takes these sizes as measured when they are exact.
  const auto measured = entries.find(new_markup);
  if (measured == entries.end() || !measured->second.has_width) {
    if (inferred_sizes.size() >= kMaxEntries) inferred_sizes.clear();
    inferred_sizes[new_markup] = proven_size;
  }
  return true;
}

bool CellRendererCachedText::prepare_note(const std::string& markup, Gtk::Widget& widget,
                                          SizeNote& note) {
  note.epoch = 0;
  if (!known_size(markup, note.size) || !note.size.exact) return false;
  KnownParagraph paragraph;
  note.has_line = proof.paragraph_before_last(markup, widget.gobj(), paragraph);
  if (note.has_line) {
    note.line_begin = paragraph.begin;
    note.line_end = paragraph.end;
    note.line = paragraph.size;
  }
  note.markup.assign(markup);
  note.epoch = size_epoch;
  return true;
}

std::vector<int> CellRendererCachedText::measured_widths(const std::string& markup) const {
  std::vector<int> widths;
  Known known;
  if (!known_size(markup, known)) return widths;
  for (std::size_t i = 0; i + 2 < known.heights.size(); i += 3) widths.push_back(known.heights[i]);
  return widths;
}

void CellRendererCachedText::widths_of(const std::string& markup, Gtk::Widget& widget, int& minimum,
                                       int& natural) {
  show_markup(markup);
  measuring_texts = true;
  get_preferred_width(widget, minimum, natural);
  measuring_texts = false;
}

int CellRendererCachedText::height_at(const std::string& markup, Gtk::Widget& widget, int width) {
  show_markup(markup);
  int minimum = 0;
  int natural = 0;
  measuring_texts = true;
  if (width == kNoWidth)
    get_preferred_height(widget, minimum, natural);
  else
    get_preferred_height_for_width(widget, width, minimum, natural);
  measuring_texts = false;
  return natural;
}

void CellRendererCachedText::sizes_measured() const {
  // A text measured at the view's request: the widths of any text may differ now from those a
  // note holds. Texts measured for keeps_size's callers are measured at widths already known.
  if (!measuring_texts) {
    ++size_epoch;
  }
}

void CellRendererCachedText::clear_size_cache() {
  ++size_epoch;
  proof.clear();
  for (auto& [markup, entry] : entries) {
    entry.has_width = false;
    entry.heights.clear();
  }
  inferred_sizes.clear();
  alone = Alone::unchecked;
}

void CellRendererCachedText::get_preferred_width_vfunc(Gtk::Widget& widget, int& minimum_width,
                                                       int& natural_width) const {
  preferred_width(widget.gobj(), minimum_width, natural_width);
}

void CellRendererCachedText::get_preferred_height_for_width_vfunc(Gtk::Widget& widget, int width,
                                                                  int& minimum_height,
                                                                  int& natural_height) const {
  preferred_height_for_width(widget.gobj(), width, minimum_height, natural_height);
}

void CellRendererCachedText::get_preferred_height_vfunc(Gtk::Widget& widget, int& minimum_height,
                                                        int& natural_height) const {
  preferred_height(widget.gobj(), minimum_height, natural_height);
}

void CellRendererCachedText::take_size_requests() {
  g_object_set_qdata(G_OBJECT(gobj()), renderer_quark(), this);
  // The class is this renderer's own (one GType per C++ class): every instance of it is one of
  // these, and each points at itself under the quark.
  GtkCellRendererClass* klass = GTK_CELL_RENDERER_GET_CLASS(gobj());
  klass->get_preferred_width = &CellRendererCachedText::class_preferred_width;
  klass->get_preferred_height_for_width = &CellRendererCachedText::class_preferred_height_for_width;
  klass->get_preferred_height = &CellRendererCachedText::class_preferred_height;
}

void CellRendererCachedText::class_preferred_width(GtkCellRenderer* cell, GtkWidget* widget,
                                                   int* minimum_width, int* natural_width) {
  const auto* self = static_cast<const CellRendererCachedText*>(
      g_object_get_qdata(G_OBJECT(cell), renderer_quark()));
  int minimum = 0;
  int natural = 0;
  if (self)
    self->preferred_width(widget, minimum, natural);
  else
    stock_text_class()->get_preferred_width(cell, widget, &minimum, &natural);
  if (minimum_width) *minimum_width = minimum;
  if (natural_width) *natural_width = natural;
}

void CellRendererCachedText::class_preferred_height_for_width(GtkCellRenderer* cell,
                                                              GtkWidget* widget, int width,
                                                              int* minimum_height,
                                                              int* natural_height) {
  const auto* self = static_cast<const CellRendererCachedText*>(
      g_object_get_qdata(G_OBJECT(cell), renderer_quark()));
  int minimum = 0;
  int natural = 0;
  if (self)
    self->preferred_height_for_width(widget, width, minimum, natural);
  else
    stock_text_class()->get_preferred_height_for_width(cell, widget, width, &minimum, &natural);
  if (minimum_height) *minimum_height = minimum;
  if (natural_height) *natural_height = natural;
}

void CellRendererCachedText::class_preferred_height(GtkCellRenderer* cell, GtkWidget* widget,
                                                    int* minimum_height, int* natural_height) {
  const auto* self = static_cast<const CellRendererCachedText*>(
      g_object_get_qdata(G_OBJECT(cell), renderer_quark()));
  int minimum = 0;
  int natural = 0;
  if (self)
    self->preferred_height(widget, minimum, natural);
  else
    stock_text_class()->get_preferred_height(cell, widget, &minimum, &natural);
  if (minimum_height) *minimum_height = minimum;
  if (natural_height) *natural_height = natural;
}

void CellRendererCachedText::stock_width(GtkWidget* widget, int& minimum_width,
                                         int& natural_width) const {
  show_picked();
  stock_text_class()->get_preferred_width(const_cast<GtkCellRenderer*>(GTK_CELL_RENDERER(gobj())),
                                          widget, &minimum_width, &natural_width);
}

void CellRendererCachedText::stock_height_for_width(GtkWidget* widget, int width,
                                                    int& minimum_height,
                                                    int& natural_height) const {
  show_picked();
  stock_text_class()->get_preferred_height_for_width(
      const_cast<GtkCellRenderer*>(GTK_CELL_RENDERER(gobj())), widget, width, &minimum_height,
      &natural_height);
}

void CellRendererCachedText::stock_height(GtkWidget* widget, int& minimum_height,
                                          int& natural_height) const {
  show_picked();
  stock_text_class()->get_preferred_height(const_cast<GtkCellRenderer*>(GTK_CELL_RENDERER(gobj())),
                                           widget, &minimum_height, &natural_height);
}

void CellRendererCachedText::preferred_width(GtkWidget* widget, int& minimum_width,
                                             int& natural_width) const {
  if (!size_cache) {
    stock_width(widget, minimum_width, natural_width);
    return;
  }
  if (current && current->has_width) {
    minimum_width = current->minimum_width;
    natural_width = current->natural_width;
    return;
  }
  const gint64 started = g_get_monotonic_time();
  int height = 0;
  if (current && measure_alone(widget, minimum_width, natural_width, height)) {
    sizes_measured();
    note_measurement(started, true);
    current->has_width = true;
    current->minimum_width = minimum_width;
    current->natural_width = natural_width;
    current->heights.insert(current->heights.end(), {kNoWidth, height, height});
    return;
  }
  stock_width(widget, minimum_width, natural_width);
  sizes_measured();
  note_measurement(started, true);
  if (current) {
    current->has_width = true;
    current->minimum_width = minimum_width;
    current->natural_width = natural_width;
  }
}

bool CellRendererCachedText::measure_alone(GtkWidget* widget, int& minimum_width,
                                           int& natural_width, int& height) const {
  if (alone == Alone::untrusted) return false;
  GtkCellRenderer* cell = const_cast<GtkCellRenderer*>(GTK_CELL_RENDERER(gobj()));
  if (alone == Alone::unchecked) {
    const bool plain = lays_out_plainly(cell);
    alone = plain ? Alone::probing : Alone::untrusted;
    probes_left = kAloneProbes;
    if (!plain) return false;
  }

  const UnwrappedSize size =
      measure_unwrapped(widget, cell, seen_wrap_width, current->text.c_str(), current->attributes);
  // A text that wraps at its minimum width is as tall there as only a layout at that width
  // tells: the stock measurement gives it.
  if (size.wraps) return false;
  minimum_width = size.minimum_width;
  natural_width = size.natural_width;
  height = size.height;

  if (alone == Alone::probing) {
    // The first texts are measured the stock way too; one difference and the stock way stays.
    int stock_minimum = 0;
    int stock_natural = 0;
    int stock_height = 0;
    int ignored = 0;
    stock_width(widget, stock_minimum, stock_natural);
    stock_height_for_width(widget, stock_minimum, stock_height, ignored);
    if (stock_minimum != minimum_width || stock_natural != natural_width ||
        stock_height != height) {
      alone = Alone::untrusted;
      return false;
    }
    if (--probes_left == 0) alone = Alone::trusted;
  }
  return true;
}

void CellRendererCachedText::preferred_height_for_width(GtkWidget* widget, int width,
                                                        int& minimum_height,
                                                        int& natural_height) const {
  if (!size_cache) {
    stock_height_for_width(widget, width, minimum_height, natural_height);
    return;
  }
  if (current && find_height(current->heights, width, minimum_height, natural_height)) return;
  // A text no wider than the width it is given does not wrap, so it is as tall as it is
  // unwrapped: the height the renderer gives without a width, which it measures at its
  // minimum width. One measurement serves every width the view tries, for most names.
  if (current && fits_unwrapped(widget, width)) {
    preferred_height(widget, minimum_height, natural_height);
    current->heights.insert(current->heights.end(), {width, minimum_height, natural_height});
    sizes_measured();
    return;
  }
  const gint64 started = g_get_monotonic_time();
  stock_height_for_width(widget, width, minimum_height, natural_height);
  sizes_measured();
  note_measurement(started, false);
  if (current)
    current->heights.insert(current->heights.end(), {width, minimum_height, natural_height});
}

void CellRendererCachedText::note_measurement(gint64 since_us, bool new_text) const {
  round_cost_us += g_get_monotonic_time() - since_us;
  if (!new_text) return;
  // A round of this many texts gives the average that paces the intake.
  constexpr int kTextsPerRound = 64;
  if (++round_texts < kTextsPerRound) return;
  new_text_cost = round_cost_us / round_texts;
  round_cost_us = 0;
  round_texts = 0;
}

bool CellRendererCachedText::fits_unwrapped(GtkWidget* widget, int width) const {
  // The natural width covers the whole unwrapped text and the padding, unless an ellipsis or a
  // cap in characters shapes it: then the stock measurement decides.
  if (property_max_width_chars().get_value() > 0 ||
      property_ellipsize().get_value() != Pango::ELLIPSIZE_NONE)
    return false;
  int minimum_width = 0;
  int natural_width = 0;
  preferred_width(widget, minimum_width, natural_width);
  if (width < natural_width || width < minimum_width) return false;
  // The height without a width is the height at the minimum width, which a text wider than the
  // wrap width wraps at.
  if (seen_wrap_width == -1) return true;
  int xpad = 0;
  int ypad = 0;
  get_padding(xpad, ypad);
  return natural_width - 2 * xpad <= seen_wrap_width;
}

void CellRendererCachedText::preferred_height(GtkWidget* widget, int& minimum_height,
                                              int& natural_height) const {
  if (!size_cache) {
    stock_height(widget, minimum_height, natural_height);
    return;
  }
  if (current && find_height(current->heights, kNoWidth, minimum_height, natural_height)) return;
  const gint64 started = g_get_monotonic_time();
  stock_height(widget, minimum_height, natural_height);
  sizes_measured();
  note_measurement(started, false);
  if (current)
    current->heights.insert(current->heights.end(), {kNoWidth, minimum_height, natural_height});
}

void CellRendererCachedText::render_vfunc(const Cairo::RefPtr<Cairo::Context>& cr,
                                          Gtk::Widget& widget,
                                          const Gdk::Rectangle& background_area,
                                          const Gdk::Rectangle& cell_area,
                                          Gtk::CellRendererState flags) {
  show_picked();
  // GTK's renderer lays a text out twice to wrap it. One that fits its cell unwrapped draws the
  // same without a wrap width, laid out once.
  const bool unwrapped = seen_wrap_width != -1 && size_cache && current && current->has_width &&
                         current->natural_width <= cell_area.get_width();
  if (unwrapped) {
    drawing_unwrapped = true;
    g_object_set(G_OBJECT(gobj()), "wrap-width", -1, nullptr);
  }
  draw_shown(cr, widget, background_area, cell_area, flags);
  if (unwrapped) {
    g_object_set(G_OBJECT(gobj()), "wrap-width", seen_wrap_width, nullptr);
    drawing_unwrapped = false;
  }
}

void CellRendererCachedText::draw_shown(const Cairo::RefPtr<Cairo::Context>& cr,
                                        Gtk::Widget& widget, const Gdk::Rectangle& background_area,
                                        const Gdk::Rectangle& cell_area,
                                        Gtk::CellRendererState flags) {
  PangoAttrList* own = current ? current->attributes : nullptr;
  if (!own || !(flags & Gtk::CELL_RENDERER_SELECTED)) {
    Gtk::CellRendererText::render_vfunc(cr, widget, background_area, cell_area, flags);
    return;
  }
  if (!current->selected_attributes) {
    current->selected_attributes = pango_attr_list_copy(own);
    PangoAttrList* removed =
        pango_attr_list_filter(current->selected_attributes, is_colour, nullptr);
    if (removed) pango_attr_list_unref(removed);
  }
  // Without colours of its own the text takes the style's colour for the cell's state.
  g_object_set(G_OBJECT(gobj()), "attributes", current->selected_attributes, nullptr);
  Gtk::CellRendererText::render_vfunc(cr, widget, background_area, cell_area, flags);
  g_object_set(G_OBJECT(gobj()), "attributes", own, nullptr);
}
