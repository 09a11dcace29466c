#include "app/steady_button.h"

#include <gtkmm/label.h>
#include <pangomm/layout.h>

#include <algorithm>

namespace {

// The pixel width of text as label would lay it out.
int text_width(Gtk::Label& label, const Glib::ustring& text) {
  int width = 0, height = 0;
  label.create_pango_layout(text)->get_pixel_size(width, height);
  return width;
}

}  // namespace

SteadyButtonWidth::SteadyButtonWidth(Gtk::Button& b, std::vector<Glib::ustring> l)
    : button(b), labels(std::move(l)) {
  fit();
  button.signal_style_updated().connect(sigc::mem_fun(*this, &SteadyButtonWidth::fit_when_styled));
}

SteadyButtonWidth::~SteadyButtonWidth() { pending.disconnect(); }

void SteadyButtonWidth::fit_when_styled() {
  // The button's style changes before its label's: measure once both have theirs, before the
  // next frame lays the window out.
  if (pending.connected()) return;
  pending = Glib::signal_idle().connect(
      [this] {
        fit();
        return false;
      },
      Glib::PRIORITY_HIGH_IDLE);
}

// Measured on the label's own layouts, so the label itself (and what it tells an assistive
// technology) never changes for it.
void SteadyButtonWidth::fit() {
  auto* label = dynamic_cast<Gtk::Label*>(button.get_child());
  if (!label) return;
  button.set_size_request(-1, -1);
  int minimum = 0, natural = 0;
  button.get_preferred_width(minimum, natural);
  const int around = natural - text_width(*label, label->get_text());
  int widest = 0;
  for (const auto& text : labels) widest = std::max(widest, text_width(*label, text));
  button.set_size_request(around + widest, -1);
}
