#include "app/cell_renderer_frame.h"

#include <gtkmm/stylecontext.h>
#include <gtkmm/widget.h>

#include "app/frame_shade.h"

CellRendererFrame::CellRendererFrame() {
  property_xpad() = 10;
  property_ypad() = 10;
}

CellRendererFrame::~CellRendererFrame() = default;

void CellRendererFrame::render_vfunc(const Cairo::RefPtr<Cairo::Context>& cr, Gtk::Widget& widget,
                                     const Gdk::Rectangle& background_area,
                                     const Gdk::Rectangle& cell_area,
                                     Gtk::CellRendererState flags) {
  cr->save();
  // The frame follows the theme's normal background whatever the item's own state.
  // get_background_color is deprecated in GTK 3 but is the colour this frame is matched to.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  const Gdk::RGBA bg = widget.get_style_context()->get_background_color(Gtk::STATE_FLAG_NORMAL);
  G_GNUC_END_IGNORE_DEPRECATIONS
  const double grey = frame_grey_for_background(bg.get_red(), bg.get_green(), bg.get_blue());
  cr->set_source_rgb(grey, grey, grey);
  cr->set_line_width(2.0);
  const int x = cell_area.get_x() + 2;
  const int y = cell_area.get_y() + 2;
  const int w = cell_area.get_width() - 4;
  const int h = cell_area.get_height() - 4;
  cr->rectangle(x, y, w, h);
  cr->stroke();
  cr->restore();
  Gtk::CellRendererPixbuf::render_vfunc(cr, widget, background_area, cell_area, flags);
}
