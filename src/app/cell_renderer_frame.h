#pragma once

#include <gtkmm/cellrendererpixbuf.h>

// Image cell renderer that strokes a thin grey frame just inside its cell area,
// light or dark to suit the theme, before drawing the image itself. The frame of the item the
// keyboard is on is drawn in the theme's selection colour instead, which marks it.
//
// The image is taken to be made for the widget's scale factor: on a screen of scale 2 a
// thumbnail of 440 pixels is 220 logical pixels wide, and the cell is measured and the image
// drawn that way, one image pixel to each screen pixel.
class CellRendererFrame : public Gtk::CellRendererPixbuf {
 public:
  // Pads the image by 10 pixels on each side, room for the frame line.
  CellRendererFrame();
  ~CellRendererFrame() override;

 protected:
  // Strokes the frame 2 pixels inside cell_area in the grey that suits the widget's normal
  // background, then draws the image over it, centred inside the padding, at device scale. With the
  // focused flag on a widget that shows its focus, the frame takes the widget's selected
  // background colour (on a selected item, which stands on that background, its selected text
  // colour or else its normal background), lightened or darkened to a contrast of 3:1 on what
  // it stands on, or black or white where none stands clear of the grey.
  void render_vfunc(const Cairo::RefPtr<Cairo::Context>& cr, Gtk::Widget& widget,
                    const Gdk::Rectangle& background_area, const Gdk::Rectangle& cell_area,
                    Gtk::CellRendererState flags) override;

  // The image's size in logical pixels (its pixels divided by the widget's scale factor,
  // rounded up) plus the padding.
  void get_preferred_width_vfunc(Gtk::Widget& widget, int& minimum_width,
                                 int& natural_width) const override;
  void get_preferred_height_vfunc(Gtk::Widget& widget, int& minimum_height,
                                  int& natural_height) const override;
  void get_preferred_height_for_width_vfunc(Gtk::Widget& widget, int width, int& minimum_height,
                                            int& natural_height) const override;
  void get_preferred_width_for_height_vfunc(Gtk::Widget& widget, int height, int& minimum_width,
                                            int& natural_width) const override;

 private:
  // Draws the image at device scale, each image pixel on one device pixel.
  void draw_image(const Cairo::RefPtr<Cairo::Context>& cr, Gtk::Widget& widget,
                  const Gdk::Rectangle& cell_area);
  // The cell's size for widget: the image in logical pixels, plus the padding.
  void cell_size(Gtk::Widget& widget, int& width, int& height) const;
};
