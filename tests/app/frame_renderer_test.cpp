// The thumbnail frame as it is really drawn: its grey follows the theme's normal view
// background, it sits just inside the cell area, and the image goes over it.
#include <cairomm/context.h>
#include <cairomm/surface.h>
#include <gdkmm/general.h>
#include <gdkmm/pixbuf.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/stylecontext.h>

#include <cmath>
#include <cstdint>
#include <sstream>

#include "support/window_test.h"

namespace {

using testing_support::run_until;

struct Rgb {
  int r, g, b;
};

std::ostream& operator<<(std::ostream& out, const Rgb& c) {
  return out << "rgb(" << c.r << ", " << c.g << ", " << c.b << ")";
}

// The opaque colour of one pixel of an ARGB32 surface.
Rgb pixel(const Cairo::RefPtr<Cairo::ImageSurface>& surface, int x, int y) {
  surface->flush();
  const unsigned char* row = surface->get_data() + y * surface->get_stride();
  const std::uint32_t argb = *reinterpret_cast<const std::uint32_t*>(row + 4 * x);
  return {static_cast<int>((argb >> 16) & 0xff), static_cast<int>((argb >> 8) & 0xff),
          static_cast<int>(argb & 0xff)};
}

// True when c is the grey level (0..1) within rounding.
bool is_grey(const Rgb& c, double level) {
  const int v = static_cast<int>(std::lround(level * 255));
  return std::abs(c.r - v) <= 1 && std::abs(c.g - v) <= 1 && std::abs(c.b - v) <= 1;
}

bool is_colour(const Rgb& c, const Rgb& want) {
  return std::abs(c.r - want.r) <= 1 && std::abs(c.g - want.g) <= 1 && std::abs(c.b - want.b) <= 1;
}

// A pixbuf of one solid colour.
Glib::RefPtr<Gdk::Pixbuf> solid_pixbuf(int width, int height, guint32 rgba) {
  auto pixbuf = Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, true, 8, width, height);
  pixbuf->fill(rgba);
  return pixbuf;
}

double channel_mean(const Gdk::RGBA& c) {
  return (c.get_red() + c.get_green() + c.get_blue()) / 3.0;
}

Gdk::RGBA normal_background(Gtk::Widget& widget) {
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  return widget.get_style_context()->get_background_color(Gtk::STATE_FLAG_NORMAL);
  G_GNUC_END_IGNORE_DEPRECATIONS
}

// A style provider on the default screen for as long as the object lives.
class ScreenStyle {
 public:
  explicit ScreenStyle(Glib::RefPtr<Gtk::CssProvider> provider) : provider_(std::move(provider)) {
    if (provider_)
      Gtk::StyleContext::add_provider_for_screen(Gdk::Screen::get_default(), provider_,
                                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  }
  ~ScreenStyle() {
    if (provider_)
      Gtk::StyleContext::remove_provider_for_screen(Gdk::Screen::get_default(), provider_);
  }
  ScreenStyle(const ScreenStyle&) = delete;
  ScreenStyle& operator=(const ScreenStyle&) = delete;

 private:
  Glib::RefPtr<Gtk::CssProvider> provider_;
};

Glib::RefPtr<Gtk::CssProvider> css(const char* text) {
  auto provider = Gtk::CssProvider::create();
  provider->load_from_data(text);
  return provider;
}

// Themes as the renderer sees them: a description, the provider (none: the plain
// Adwaita theme of the test session), and the grey the frame must have.
struct Theme {
  const char* name;
  std::function<Glib::RefPtr<Gtk::CssProvider>()> provider;
  double grey;
};

const Theme themes[] = {
    {"Adwaita", [] { return Glib::RefPtr<Gtk::CssProvider>(); }, 0.5},
    {"Adwaita dark", [] { return Gtk::CssProvider::get_named("Adwaita", "dark"); }, 0.8},
    {"white view", [] { return css("iconview { background-color: #ffffff; }"); }, 0.5},
    {"#333 view", [] { return css("iconview { background-color: #333333; }"); }, 0.8},
    {"#808080 view (just light)", [] { return css("iconview { background-color: #808080; }"); },
     0.5},
    {"50% grey view (exactly half counts as dark)",
     [] { return css("iconview { background-color: rgb(50%, 50%, 50%); }"); }, 0.8},
    {"back to Adwaita", [] { return Glib::RefPtr<Gtk::CssProvider>(); }, 0.5},
};

// The renderer called directly on a cell of a surface, as the icon view calls it.
class FrameRender : public ::testing::Test {
 protected:
  static constexpr int kSide = 140;
  const Gdk::Rectangle cell{20, 20, 100, 100};
  // The icon view hands a background area larger than the cell; the frame follows the cell.
  const Gdk::Rectangle background{14, 14, 112, 112};
  const Rgb backdrop{0, 0, 255};

  RenamerWindow window{testing_support::window_speed_ups()};
  RenamerWindowTestAccess w{window};

  // Renders thumb_renderer with the given image into a fresh surface painted in backdrop.
  Cairo::RefPtr<Cairo::ImageSurface> render(
      const Glib::RefPtr<Gdk::Pixbuf>& image,
      Gtk::CellRendererState flags = Gtk::CellRendererState(0)) {
    auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, kSide, kSide);
    auto cr = Cairo::Context::create(surface);
    cr->set_source_rgb(backdrop.r / 255.0, backdrop.g / 255.0, backdrop.b / 255.0);
    cr->paint();
    auto& renderer = w.thumb_renderer();
    renderer.property_pixbuf() = image;
    renderer.render(cr, w.icon_view(), background, cell, flags);
    return surface;
  }

  // The middle pixel of each frame side: the 2-pixel line runs 1 to 3 pixels inside the cell.
  struct Sides {
    Rgb left, top, right, bottom;
  };
  Sides frame_sides(const Cairo::RefPtr<Cairo::ImageSurface>& surface) const {
    const int mid_x = cell.get_x() + cell.get_width() / 2;
    const int mid_y = cell.get_y() + cell.get_height() / 2;
    const int right = cell.get_x() + cell.get_width() - 2;
    const int bottom = cell.get_y() + cell.get_height() - 2;
    return {pixel(surface, cell.get_x() + 2, mid_y), pixel(surface, mid_x, cell.get_y() + 2),
            pixel(surface, right, mid_y), pixel(surface, mid_x, bottom)};
  }
};

TEST_F(FrameRender, GreyFollowsTheThemeBackgroundOnEveryRedraw) {
  window.show();
  ASSERT_TRUE(run_until([&] { return window.get_mapped(); }, std::chrono::seconds(10)));
  // One renderer and one view through every theme: the colour is read anew on each draw.
  for (const auto& theme : themes) {
    SCOPED_TRACE(theme.name);
    ScreenStyle style(theme.provider());
    const bool dark = theme.grey == 0.8;
    ASSERT_TRUE(
        run_until([&] { return (channel_mean(normal_background(w.icon_view())) > 0.5) != dark; },
                  std::chrono::seconds(5)))
        << "theme did not reach the view: background "
        << normal_background(w.icon_view()).to_string();

    const auto surface = render(Glib::RefPtr<Gdk::Pixbuf>());
    const auto sides = frame_sides(surface);
    for (const auto& [side, colour] :
         {std::pair{"left", sides.left}, std::pair{"top", sides.top},
          std::pair{"right", sides.right}, std::pair{"bottom", sides.bottom}}) {
      EXPECT_TRUE(is_grey(colour, theme.grey))
          << side << " side is " << colour << ", want grey " << theme.grey << " on background "
          << normal_background(w.icon_view()).to_string();
    }
  }
  window.hide();
}

TEST_F(FrameRender, FrameLiesJustInsideTheCellAndNothingElseIsDrawn) {
  // An empty thumbnail cell: only the frame, a 2-pixel line 1 pixel inside each edge.
  const auto surface = render(Glib::RefPtr<Gdk::Pixbuf>());
  const int left = cell.get_x(), top = cell.get_y();
  const int right = left + cell.get_width() - 1, bottom = top + cell.get_height() - 1;
  const int mid_x = left + cell.get_width() / 2, mid_y = top + cell.get_height() / 2;
  struct Side {
    const char* name;
    int x, y;    // the cell's outermost pixel on this side, at its middle
    int dx, dy;  // one step inwards
  };
  const Side sides[] = {{"left", left, mid_y, 1, 0},
                        {"top", mid_x, top, 0, 1},
                        {"right", right, mid_y, -1, 0},
                        {"bottom", mid_x, bottom, 0, -1}};
  for (const auto& side : sides) {
    // From one pixel outside the cell to four inside: untouched, untouched, line, line,
    // untouched...
    std::ostringstream seen;
    std::string got, want = "..##..";
    for (int step = -1; step <= 4; ++step) {
      const Rgb c = pixel(surface, side.x + step * side.dx, side.y + step * side.dy);
      seen << c << " ";
      got += is_grey(c, 0.5) ? '#' : is_colour(c, backdrop) ? '.' : '?';
    }
    EXPECT_EQ(got, want) << side.name << " side, outside to inside: " << seen.str();
  }
  // The middle of an empty cell stays untouched.
  EXPECT_TRUE(is_colour(pixel(surface, mid_x, mid_y), backdrop));
}

TEST_F(FrameRender, SelectedItemKeepsTheNormalColour) {
  // A theme whose selected view background is dark while the normal one is light.
  ScreenStyle style(
      css("iconview { background-color: #ffffff; }"
          " iconview:selected { background-color: #000000; }"));
  auto context = w.icon_view().get_style_context();
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  ASSERT_LE(channel_mean(context->get_background_color(Gtk::STATE_FLAG_SELECTED)), 0.5);
  G_GNUC_END_IGNORE_DEPRECATIONS
  ASSERT_GT(channel_mean(normal_background(w.icon_view())), 0.5);

  // The icon view draws a selected item with its style context in the selected state.
  context->context_save();
  context->set_state(Gtk::STATE_FLAG_SELECTED);
  const auto surface = render(solid_pixbuf(40, 40, 0xff0000ff), Gtk::CELL_RENDERER_SELECTED);
  context->context_restore();

  const auto sides = frame_sides(surface);
  EXPECT_TRUE(is_grey(sides.left, 0.5)) << "selected frame is " << sides.left;
  EXPECT_TRUE(is_grey(sides.top, 0.5)) << "selected frame is " << sides.top;
}

TEST_F(FrameRender, ImageIsDrawnOverTheFrame) {
  // A 100x100 image in a 100x100 cell starts at the 10-pixel padding and runs past the right
  // and bottom frame lines: there the image must cover the frame.
  const Rgb red{255, 0, 0};
  const auto surface = render(solid_pixbuf(100, 100, 0xff0000ff));
  const auto sides = frame_sides(surface);
  EXPECT_TRUE(is_grey(sides.left, 0.5)) << "left frame " << sides.left;
  EXPECT_TRUE(is_grey(sides.top, 0.5)) << "top frame " << sides.top;
  EXPECT_TRUE(is_colour(sides.right, red)) << "right frame under the image is " << sides.right;
  EXPECT_TRUE(is_colour(sides.bottom, red)) << "bottom frame under the image is " << sides.bottom;
  // The image starts at the padding; the toolkit keeps all drawing inside the background area.
  const int mid_y = cell.get_y() + cell.get_height() / 2;
  EXPECT_TRUE(is_colour(pixel(surface, cell.get_x() + 10, mid_y), red));
  EXPECT_TRUE(is_colour(pixel(surface, cell.get_x() + 9, mid_y), backdrop));
  EXPECT_TRUE(
      is_colour(pixel(surface, background.get_x() + background.get_width() + 1, mid_y), backdrop));
}

// The frame in the real icon view: a row with a thumbnail, drawn by the view itself,
// selected and not.
TEST(FrameInIconView, ViewDrawsTheFrameAroundEveryThumbnailSelectedOrNot) {
  ScreenStyle style(
      css("iconview { background-color: #ffffff; }"
          " iconview:selected { background-color: #000000; }"));
  RenamerWindow window{testing_support::window_speed_ups()};
  RenamerWindowTestAccess w(window);
  auto& cols = w.columns();
  auto row = *w.list_store()->append();
  row.set_value(cols.col_thumbnail, solid_pixbuf(60, 40, 0x00ff00ff));
  row.set_value(cols.col_include, true);
  row.set_value(cols.col_markup, std::string("<b>one</b>"));

  window.show();
  auto& view = w.icon_view();
  const Gtk::TreeModel::Path path("0");
  Gdk::Rectangle rect;
  ASSERT_TRUE(run_until(
      [&] {
        return window.get_mapped() && view.get_cell_rect(path, w.thumb_renderer(), rect) &&
               rect.get_width() > 0;
      },
      std::chrono::seconds(10)));

  const auto draw_view = [&] {
    auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, view.get_allocated_width(),
                                               view.get_allocated_height());
    auto cr = Cairo::Context::create(surface);
    gtk_widget_draw(GTK_WIDGET(view.gobj()), cr->cobj());
    return surface;
  };
  // The frame's left line near the cell's left edge, at half its height: which greys appear.
  const auto frame_greys = [&](const Cairo::RefPtr<Cairo::ImageSurface>& surface,
                               std::string& seen) {
    bool light = false, dark = false;
    std::ostringstream out;
    const int y = rect.get_y() + rect.get_height() / 2;
    for (int x = std::max(0, rect.get_x() - 2); x <= rect.get_x() + 5; ++x) {
      const Rgb c = pixel(surface, x, y);
      out << c << " ";
      light = light || is_grey(c, 0.5);
      dark = dark || is_grey(c, 0.8);
    }
    seen = out.str();
    return std::pair{light, dark};
  };

  std::string seen;
  auto [light, dark] = frame_greys(draw_view(), seen);
  EXPECT_TRUE(light && !dark) << "cell " << rect.get_x() << "," << rect.get_y() << " "
                              << rect.get_width() << "x" << rect.get_height() << ": " << seen;
  // The thumbnail itself is drawn inside the frame.
  {
    const auto surface = draw_view();
    EXPECT_TRUE(is_colour(
        pixel(surface, rect.get_x() + rect.get_width() / 2, rect.get_y() + rect.get_height() / 2),
        Rgb{0, 255, 0}));
  }

  view.set_selection_mode(Gtk::SELECTION_MULTIPLE);
  view.select_path(path);
  ASSERT_TRUE(view.path_is_selected(path));
  std::tie(light, dark) = frame_greys(draw_view(), seen);
  EXPECT_TRUE(light && !dark) << "selected: " << seen;
  window.hide();
}

}  // namespace
