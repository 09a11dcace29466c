#pragma once

#include <cairomm/surface.h>
#include <gdkmm/rgba.h>
#include <gtkmm/widget.h>

#include <string>
#include <tuple>

// Colours as a widget draws them, read from an image of its drawing.
namespace testing_support {

// One drawn colour, 8 bits a channel.
struct Rgb {
  int r = 0, g = 0, b = 0;
  bool operator<(const Rgb& o) const { return std::tie(r, g, b) < std::tie(o.r, o.g, o.b); }
};

// "rgb(r, g, b)", for failure messages.
std::string show(const Rgb& c);
// The largest difference of one channel: how far apart two colours look at the least.
int distance(const Rgb& a, const Rgb& b);
// The contrast ratio of two drawn colours (WCAG 2).
double contrast(const Rgb& a, const Rgb& b);
// A theme colour as it is drawn.
Rgb rgb(const Gdk::RGBA& c);
// The pixel at x, y of an ARGB32 image.
Rgb pixel(const Cairo::RefPtr<Cairo::ImageSurface>& surface, int x, int y);

// The widget as it draws itself now, on an opaque image. Waits first until it has painted
// itself on screen after every change so far: only then is its layout current (on a busy
// machine the frame that lays it out may come later than any fixed number of iterations).
Cairo::RefPtr<Cairo::ImageSurface> draw_widget(Gtk::Widget& widget);

}  // namespace testing_support
