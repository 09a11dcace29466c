/*
 * Turns a widget's drawing into numbers a test can compare: draw_widget renders it into an ARGB32
 * surface, pixel reads a colour from that, and distance and contrast set two colours side by side.
 * Channels are held as 0 to 255 and scaled to 0..1 just for the contrast ratio.
 */
#include "support/drawn_pixels.h"

#include <cairomm/context.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <sstream>

#include "app/colour_contrast.h"
#include "support/window_test.h"

namespace testing_support {

std::string show(const Rgb& c) {
  std::ostringstream out;
  out << "rgb(" << c.r << ", " << c.g << ", " << c.b << ")";
  return out.str();
}

int distance(const Rgb& a, const Rgb& b) {
  return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
}

double contrast(const Rgb& a, const Rgb& b) {
  return contrast_ratio(a.r / 255.0, a.g / 255.0, a.b / 255.0, b.r / 255.0, b.g / 255.0,
                        b.b / 255.0);
}

Rgb rgb(const Gdk::RGBA& c) {
  return {static_cast<int>(c.get_red() * 255 + 0.5), static_cast<int>(c.get_green() * 255 + 0.5),
          static_cast<int>(c.get_blue() * 255 + 0.5)};
}

Rgb pixel(const Cairo::RefPtr<Cairo::ImageSurface>& surface, int x, int y) {
  const unsigned char* row = surface->get_data() + y * surface->get_stride();
  // Cairo stores an ARGB32 pixel as one native-endian word, so shifting the whole word works on
  // either byte order. Colours are premultiplied by alpha, so they read true where the image is
  // opaque.
  const std::uint32_t argb = *reinterpret_cast<const std::uint32_t*>(row + 4 * x);
  return {static_cast<int>((argb >> 16) & 0xff), static_cast<int>((argb >> 8) & 0xff),
          static_cast<int>(argb & 0xff)};
}

Cairo::RefPtr<Cairo::ImageSurface> draw_widget(Gtk::Widget& widget) {
  bool painted = false;
  sigc::connection watch = widget.signal_draw().connect(
      [&painted](const Cairo::RefPtr<Cairo::Context>&) {
        painted = true;
        // False lets the widget's own drawing go on after this handler.
        return false;
      },
      false);
  widget.queue_draw();
  EXPECT_TRUE(run_until([&painted] { return painted; })) << "the widget never painted itself";
  watch.disconnect();
  auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, widget.get_allocated_width(),
                                             widget.get_allocated_height());
  auto cr = Cairo::Context::create(surface);
  gtk_widget_draw(widget.gobj(), cr->cobj());
  surface->flush();
  return surface;
}

}  // namespace testing_support
