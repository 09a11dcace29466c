#include "app/cell_renderer_frame.h"

#include <gtkmm/stylecontext.h>
#include <gtkmm/widget.h>

#include "app/frame_shade.h"

CellRendererFrame::CellRendererFrame() {
  property_xpad() = 10;
  property_ypad() = 10;
}

CellRendererFrame::~CellRendererFrame() = default;

namespace {

FrameColour frame_colour(const Gdk::RGBA& c) { return {c.get_red(), c.get_green(), c.get_blue()}; }

// The focused item's frame: in the selection's background colour, or on a selected item
// (which stands on that colour) in the selection's text colour or the normal background; each
// made to stand out on what it stands on.
FrameColour focus_mark(Gtk::Widget& widget, Gtk::CellRendererState flags, const Gdk::RGBA& normal,
                       double grey) {
  const auto context = widget.get_style_context();
  context->context_save();
  context->set_state(context->get_state() | Gtk::STATE_FLAG_SELECTED);
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  const FrameColour text = frame_colour(context->get_color(context->get_state()));
  const FrameColour selection = frame_colour(context->get_background_color(context->get_state()));
  G_GNUC_END_IGNORE_DEPRECATIONS
  context->context_restore();
  if (flags & Gtk::CELL_RENDERER_SELECTED)
    return focus_frame_colour({text, frame_colour(normal)}, grey, selection);
  return focus_frame_colour({selection}, grey, frame_colour(normal));
}

}  // namespace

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
  if ((flags & Gtk::CELL_RENDERER_FOCUSED) && gtk_widget_has_visible_focus(widget.gobj())) {
    const FrameColour mark = focus_mark(widget, flags, bg, grey);
    cr->set_source_rgb(mark.red, mark.green, mark.blue);
  } else {
    cr->set_source_rgb(grey, grey, grey);
  }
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
