#pragma once

#include <gtkmm/cellrendererpixbuf.h>

// Image cell renderer that strokes a thin grey frame just inside its cell area,
// light or dark to suit the theme, before drawing the image itself. The frame of the item the
// keyboard is on is drawn in the theme's selection colour instead, which marks it.
class CellRendererFrame : public Gtk::CellRendererPixbuf {
 public:
  // Pads the image by 10 pixels on each side, room for the frame line.
  CellRendererFrame();
  ~CellRendererFrame() override;

 protected:
  // Strokes the frame 2 pixels inside cell_area in the grey that suits the widget's normal
  // background, then draws the image over it as the plain image renderer does. With the
  // focused flag on a widget that shows its focus, the frame takes the widget's selected
  // background colour (on a selected item, which stands on that background, its selected text
  // colour or else its normal background), lightened or darkened to a contrast of 3:1 on what
  // it stands on, or black or white where none stands clear of the grey.
  void render_vfunc(const Cairo::RefPtr<Cairo::Context>& cr, Gtk::Widget& widget,
                    const Gdk::Rectangle& background_area, const Gdk::Rectangle& cell_area,
                    Gtk::CellRendererState flags) override;
};
