#include "app/cell_renderer_cached_text.h"

namespace {

// Texts of rows long gone pile up as names change; past this many the cache starts afresh.
constexpr std::size_t kMaxEntries = 50000;

// Kept as the width of a height asked for without a width; no cell is ever given it.
constexpr int kNoWidth = -1;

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

}  // namespace

CellRendererCachedText::Entry::~Entry() {
  if (attributes) pango_attr_list_unref(attributes);
  if (selected_attributes) pango_attr_list_unref(selected_attributes);
}

CellRendererCachedText::CellRendererCachedText() = default;

CellRendererCachedText::~CellRendererCachedText() = default;

CellRendererCachedText::Entry& CellRendererCachedText::entry_for(const std::string& markup) {
  const auto found = entries.find(markup);
  if (found != entries.end()) return found->second;
  if (entries.size() >= kMaxEntries) {
    current = nullptr;
    entries.clear();
  }
  Entry& entry = entries[markup];
  // The same parse the "markup" property makes, once per text.
  char* text = nullptr;
  if (pango_parse_markup(markup.c_str(), -1, 0, &entry.attributes, &text, nullptr, nullptr)) {
    entry.text = text;
    g_free(text);
  } else {
    entry.attributes = nullptr;
  }
  return entry;
}

void CellRendererCachedText::show_markup(const std::string& markup) {
  Entry& entry = entry_for(markup);
  current = &entry;
  // Setting "text" drops the attributes that came with earlier markup, so they go second.
  g_object_set(G_OBJECT(gobj()), "text", entry.text.c_str(), "attributes", entry.attributes,
               nullptr);
}

void CellRendererCachedText::clear_size_cache() {
  for (auto& [markup, entry] : entries) {
    entry.has_width = false;
    entry.heights.clear();
  }
}

void CellRendererCachedText::get_preferred_width_vfunc(Gtk::Widget& widget, int& minimum_width,
                                                       int& natural_width) const {
  if (current && current->has_width) {
    minimum_width = current->minimum_width;
    natural_width = current->natural_width;
    return;
  }
  Gtk::CellRendererText::get_preferred_width_vfunc(widget, minimum_width, natural_width);
  if (current) {
    current->has_width = true;
    current->minimum_width = minimum_width;
    current->natural_width = natural_width;
  }
}

void CellRendererCachedText::get_preferred_height_for_width_vfunc(Gtk::Widget& widget, int width,
                                                                  int& minimum_height,
                                                                  int& natural_height) const {
  if (current && find_height(current->heights, width, minimum_height, natural_height)) return;
  // A text no wider than the width it is given does not wrap, so it is as tall as it is
  // unwrapped: the height the renderer gives without a width, which it measures at its
  // minimum width. One measurement serves every width the view tries, for most names.
  if (current && fits_unwrapped(widget, width)) {
    get_preferred_height_vfunc(widget, minimum_height, natural_height);
    current->heights.insert(current->heights.end(), {width, minimum_height, natural_height});
    return;
  }
  Gtk::CellRendererText::get_preferred_height_for_width_vfunc(widget, width, minimum_height,
                                                              natural_height);
  if (current)
    current->heights.insert(current->heights.end(), {width, minimum_height, natural_height});
}

bool CellRendererCachedText::fits_unwrapped(Gtk::Widget& widget, int width) const {
  // The natural width covers the whole unwrapped text and the padding, unless a wrap width,
  // an ellipsis or a cap in characters shapes it: then the stock measurement decides.
  if (property_wrap_width().get_value() != -1 || property_max_width_chars().get_value() > 0 ||
      property_ellipsize().get_value() != Pango::ELLIPSIZE_NONE)
    return false;
  int minimum_width = 0;
  int natural_width = 0;
  get_preferred_width_vfunc(widget, minimum_width, natural_width);
  return width >= natural_width && width >= minimum_width;
}

void CellRendererCachedText::get_preferred_height_vfunc(Gtk::Widget& widget, int& minimum_height,
                                                        int& natural_height) const {
  if (current && find_height(current->heights, kNoWidth, minimum_height, natural_height)) return;
  Gtk::CellRendererText::get_preferred_height_vfunc(widget, minimum_height, natural_height);
  if (current)
    current->heights.insert(current->heights.end(), {kNoWidth, minimum_height, natural_height});
}

void CellRendererCachedText::render_vfunc(const Cairo::RefPtr<Cairo::Context>& cr,
                                          Gtk::Widget& widget,
                                          const Gdk::Rectangle& background_area,
                                          const Gdk::Rectangle& cell_area,
                                          Gtk::CellRendererState flags) {
  PangoAttrList* shown = current ? current->attributes : nullptr;
  if (!shown || !(flags & Gtk::CELL_RENDERER_SELECTED)) {
    Gtk::CellRendererText::render_vfunc(cr, widget, background_area, cell_area, flags);
    return;
  }
  if (!current->selected_attributes) {
    current->selected_attributes = pango_attr_list_copy(shown);
    PangoAttrList* removed =
        pango_attr_list_filter(current->selected_attributes, is_colour, nullptr);
    if (removed) pango_attr_list_unref(removed);
  }
  // Without colours of its own the text takes the style's colour for the cell's state.
  g_object_set(G_OBJECT(gobj()), "attributes", current->selected_attributes, nullptr);
  Gtk::CellRendererText::render_vfunc(cr, widget, background_area, cell_area, flags);
  g_object_set(G_OBJECT(gobj()), "attributes", shown, nullptr);
}
