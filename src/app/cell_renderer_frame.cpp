#include "app/cell_renderer_frame.h"

#include <gdk/gdk.h>
#include <gtk/gtk.h>
#include <gtkmm/stylecontext.h>
#include <gtkmm/widget.h>

#include <algorithm>

#include "app/frame_shade.h"
#include "app/image_scale.h"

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
                                     const Gdk::Rectangle& /*background_area*/,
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
  draw_image(cr, widget, cell_area);
}

void CellRendererFrame::draw_image(const Cairo::RefPtr<Cairo::Context>& cr, Gtk::Widget& widget,
                                   const Gdk::Rectangle& cell_area) {
  GdkPixbuf* pixbuf = nullptr;
  g_object_get(gobj(), "pixbuf", &pixbuf, nullptr);
  if (!pixbuf) return;
  const int scale = std::max(1, widget.get_scale_factor());
  int xpad = 0;
  int ypad = 0;
  get_padding(xpad, ypad);
  float xalign = 0.5f;
  float yalign = 0.5f;
  get_alignment(xalign, yalign);
  const ImagePlacement place = place_image(
      gdk_pixbuf_get_width(pixbuf), gdk_pixbuf_get_height(pixbuf), scale,
      {cell_area.get_x(), cell_area.get_y(), cell_area.get_width(), cell_area.get_height()}, xpad,
      ypad, xalign, yalign, widget.get_direction() == Gtk::TEXT_DIR_RTL);
  // A surface that says it is made at the widget's scale: cairo puts its pixels on the device
  // pixels one to one, where a plain image would be stretched by the scale.
  GdkWindow* window = widget.get_window() ? widget.get_window()->gobj() : nullptr;
  cairo_surface_t* surface = gdk_cairo_surface_create_from_pixbuf(pixbuf, scale, window);
  g_object_unref(pixbuf);

  // Drawn as the plain image renderer draws: in the state the cell area gave the context, with
  // the theme's image style (its effects on a hovered or selected image included).
  GtkStyleContext* context = gtk_widget_get_style_context(widget.gobj());
  gtk_style_context_save(context);
  gtk_style_context_add_class(context, GTK_STYLE_CLASS_IMAGE);
  gtk_render_icon_surface(context, cr->cobj(), surface, place.x, place.y);
  gtk_style_context_restore(context);
  cairo_surface_destroy(surface);
}

void CellRendererFrame::cell_size(Gtk::Widget& widget, int& width, int& height) const {
  int xpad = 0;
  int ypad = 0;
  get_padding(xpad, ypad);
  GdkPixbuf* pixbuf = nullptr;
  g_object_get(const_cast<GtkCellRendererPixbuf*>(gobj()), "pixbuf", &pixbuf, nullptr);
  int image_width = 0;
  int image_height = 0;
  if (pixbuf) {
    const int scale = std::max(1, widget.get_scale_factor());
    image_width = logical_side(gdk_pixbuf_get_width(pixbuf), scale);
    image_height = logical_side(gdk_pixbuf_get_height(pixbuf), scale);
    g_object_unref(pixbuf);
  }
  width = image_width + 2 * xpad;
  height = image_height + 2 * ypad;
}

void CellRendererFrame::get_preferred_width_vfunc(Gtk::Widget& widget, int& minimum_width,
                                                  int& natural_width) const {
  int height = 0;
  cell_size(widget, natural_width, height);
  minimum_width = natural_width;
}

void CellRendererFrame::get_preferred_height_vfunc(Gtk::Widget& widget, int& minimum_height,
                                                   int& natural_height) const {
  int width = 0;
  cell_size(widget, width, natural_height);
  minimum_height = natural_height;
}

void CellRendererFrame::get_preferred_height_for_width_vfunc(Gtk::Widget& widget, int,
                                                             int& minimum_height,
                                                             int& natural_height) const {
  get_preferred_height_vfunc(widget, minimum_height, natural_height);
}

void CellRendererFrame::get_preferred_width_for_height_vfunc(Gtk::Widget& widget, int,
                                                             int& minimum_width,
                                                             int& natural_width) const {
  get_preferred_width_vfunc(widget, minimum_width, natural_width);
}
