#pragma once

#include <gtkmm/cellrendererpixbuf.h>

// Image cell renderer that strokes a thin grey frame just inside its cell area,
// light or dark to suit the theme, before drawing the image itself.
class CellRendererFrame : public Gtk::CellRendererPixbuf {
public:
  CellRendererFrame();
  ~CellRendererFrame() override;

protected:
  void render_vfunc(const Cairo::RefPtr<Cairo::Context>& cr, Gtk::Widget& widget,
                    const Gdk::Rectangle& background_area, const Gdk::Rectangle& cell_area,
                    Gtk::CellRendererState flags) override;
};
