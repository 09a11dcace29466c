#include "app/cell_renderer_cached_text.h"

namespace {

// Texts of rows long gone pile up as names change; past this many the cache starts afresh.
constexpr std::size_t kMaxEntries = 50000;

}  // namespace

CellRendererCachedText::CellRendererCachedText() = default;

CellRendererCachedText::~CellRendererCachedText() = default;

void CellRendererCachedText::set_size_key(const std::string& markup) {
  key = markup;
  key_set = true;
}

void CellRendererCachedText::clear_size_cache() { sizes.clear(); }

CellRendererCachedText::Measured* CellRendererCachedText::current() const {
  if (!key_set) return nullptr;
  if (sizes.size() >= kMaxEntries && sizes.find(key) == sizes.end()) sizes.clear();
  return &sizes[key];
}

void CellRendererCachedText::get_preferred_width_vfunc(Gtk::Widget& widget, int& minimum_width,
                                                       int& natural_width) const {
  Measured* m = current();
  if (m && m->has_width) {
    minimum_width = m->minimum_width;
    natural_width = m->natural_width;
    return;
  }
  Gtk::CellRendererText::get_preferred_width_vfunc(widget, minimum_width, natural_width);
  if (m) {
    m->has_width = true;
    m->minimum_width = minimum_width;
    m->natural_width = natural_width;
  }
}

void CellRendererCachedText::get_preferred_height_for_width_vfunc(Gtk::Widget& widget, int width,
                                                                  int& minimum_height,
                                                                  int& natural_height) const {
  Measured* m = current();
  if (m) {
    for (std::size_t i = 0; i + 2 < m->heights.size(); i += 3) {
      if (m->heights[i] == width) {
        minimum_height = m->heights[i + 1];
        natural_height = m->heights[i + 2];
        return;
      }
    }
  }
  Gtk::CellRendererText::get_preferred_height_for_width_vfunc(widget, width, minimum_height,
                                                              natural_height);
  if (m) m->heights.insert(m->heights.end(), {width, minimum_height, natural_height});
}

void CellRendererCachedText::get_preferred_height_vfunc(Gtk::Widget& widget, int& minimum_height,
                                                        int& natural_height) const {
  // Kept under a width no cell is ever given.
  constexpr int kNoWidth = -1;
  Measured* m = current();
  if (m) {
    for (std::size_t i = 0; i + 2 < m->heights.size(); i += 3) {
      if (m->heights[i] == kNoWidth) {
        minimum_height = m->heights[i + 1];
        natural_height = m->heights[i + 2];
        return;
      }
    }
  }
  Gtk::CellRendererText::get_preferred_height_vfunc(widget, minimum_height, natural_height);
  if (m) m->heights.insert(m->heights.end(), {kNoWidth, minimum_height, natural_height});
}
