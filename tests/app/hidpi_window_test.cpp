// Thumbnails on a screen of scale factor 2: made with a pixel for every screen pixel, drawn
// one to one, and measured in the same logical pixels as at scale 1; a change of the scale
// (the window moved to another monitor) makes them again for the new scale.
//
// The tests of the suite HiDpiScreen run with GDK_SCALE=2; those of HiDpiScaleChange without it,
// on a display whose scale an XSETTINGS manager of the test's own sets, as a desktop's
// settings daemon does.
#include <gdk/gdk.h>
#include <gtkmm/window.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "app/cell_renderer_frame.h"
#include "loading/thumbnail.h"
#include "support/test_files.h"
#include "support/window_test.h"

// Xlib's macros clash with names in the toolkit's C++ headers: it comes after them.
#include <X11/Xlib.h>

namespace {

using testing_support::run_until;
using testing_support::TempDir;

// Writes a PNG of width x height full of detail down to 4 x 4 pixel blocks of random colour on
// a slow gradient: a thumbnail of a quarter of its side still has a detail in every pixel.
void write_detailed_png(const std::string& path, int width, int height) {
  auto image = Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, false, 8, width, height);
  std::mt19937 random(7);
  std::uniform_int_distribution<int> noise(-70, 70);
  const int blocks_x = (width + 3) / 4;
  std::vector<int> block_noise;
  guint8* pixels = image->get_pixels();
  for (int y = 0; y < height; ++y) {
    if (y % 4 == 0) {
      block_noise.clear();
      for (int i = 0; i < blocks_x * 3; ++i) block_noise.push_back(noise(random));
    }
    guint8* row = pixels + static_cast<std::ptrdiff_t>(y) * image->get_rowstride();
    for (int x = 0; x < width; ++x) {
      const int base[3] = {60 + 120 * x / width, 70 + 110 * y / height, 128};
      for (int c = 0; c < 3; ++c)
        row[x * 3 + c] =
            static_cast<guint8>(std::clamp(base[c] + block_noise[x / 4 * 3 + c], 0, 255));
    }
  }
  image->save(path, "png");
}

// Root mean square difference of the RGB channels (0..1) of two images of the same size, the
// second taken at offset (dx, dy) of the first.
double rmse(const Glib::RefPtr<Gdk::Pixbuf>& shown, const Glib::RefPtr<Gdk::Pixbuf>& want, int dx,
            int dy) {
  const int width = want->get_width();
  const int height = want->get_height();
  double sum = 0;
  for (int y = 0; y < height; ++y) {
    const guint8* a =
        shown->get_pixels() + static_cast<std::ptrdiff_t>(y + dy) * shown->get_rowstride();
    const guint8* b = want->get_pixels() + static_cast<std::ptrdiff_t>(y) * want->get_rowstride();
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < 3; ++c) {
        const double d =
            (a[(x + dx) * shown->get_n_channels() + c] - b[x * want->get_n_channels() + c]) / 255.0;
        sum += d * d;
      }
  }
  return std::sqrt(sum / (3.0 * width * height));
}

// The least difference of want against the area of shown it fits in, at every offset.
double best_rmse(const Glib::RefPtr<Gdk::Pixbuf>& shown, const Glib::RefPtr<Gdk::Pixbuf>& want) {
  double best = 1e9;
  for (int dy = 0; dy + want->get_height() <= shown->get_height(); ++dy)
    for (int dx = 0; dx + want->get_width() <= shown->get_width(); ++dx)
      best = std::min(best, rmse(shown, want, dx, dy));
  return best;
}

// The screen's pixels (device pixels) of the item's thumbnail cell minus its padding, read back
// from the X server.
Glib::RefPtr<Gdk::Pixbuf> shown_thumbnail(RenamerWindowTestAccess& w, int row) {
  Gdk::Rectangle cell;
  EXPECT_TRUE(
      w.icon_view().get_cell_rect(Gtk::TreePath(std::to_string(row)), w.thumb_renderer(), cell));
  // The cell rectangle is in the view's widget coordinates; the window's own are read back.
  Gtk::Widget& toplevel = *w.icon_view().get_toplevel();
  int x = 0;
  int y = 0;
  EXPECT_TRUE(w.icon_view().translate_coordinates(toplevel, cell.get_x(), cell.get_y(), x, y));
  // Image pixels lie inside the padding, and the frame line within it, 2 pixels from the edge.
  GdkPixbuf* pixels = gdk_pixbuf_get_from_window(toplevel.get_window()->gobj(), x + 6, y + 6,
                                                 cell.get_width() - 12, cell.get_height() - 12);
  return Glib::wrap(pixels);
}

// The thumbnail cell's rectangle of a row, in logical pixels.
Gdk::Rectangle thumbnail_cell(RenamerWindowTestAccess& w, int row) {
  Gdk::Rectangle cell;
  EXPECT_TRUE(
      w.icon_view().get_cell_rect(Gtk::TreePath(std::to_string(row)), w.thumb_renderer(), cell));
  return cell;
}

Glib::RefPtr<Gdk::Pixbuf> stored_thumbnail(RenamerWindowTestAccess& w, int row) {
  return w.list_store()->children()[static_cast<unsigned>(row)].get_value(
      w.columns().col_thumbnail);
}

// A shown window with the folder loaded at the default zoom (Medium, 220).
struct ShownFolder {
  RenamerWindow window{testing_support::window_speed_ups()};
  RenamerWindowTestAccess w{window};

  explicit ShownFolder(const std::string& folder) {
    window.set_default_size(1000, 700);
    window.show();
    EXPECT_TRUE(run_until([&] { return window.get_mapped(); }));
    w.load_and_wait(folder);
  }
  ~ShownFolder() { window.hide(); }
};

TEST(HiDpiScreen, ThumbnailIsDrawnFromTwiceItsBoxOnePixelToEachScreenPixel) {
  ASSERT_EQ(std::string(std::getenv("GDK_SCALE") ? std::getenv("GDK_SCALE") : ""), "2");
  TempDir dir;
  const std::string source_path = dir / "detail.png";
  write_detailed_png(source_path, 1760, 1320);
  ShownFolder shown(dir.path());
  auto& w = shown.w;
  ASSERT_EQ(w.icon_view().get_scale_factor(), 2);
  ASSERT_EQ(w.list_store()->children().size(), 1u);

  // In logical pixels the item is as at scale 1: the box of Medium, 220 x 165, plus the padding.
  EXPECT_EQ(w.icon_view().property_item_width().get_value(), 220);
  const Gdk::Rectangle cell = thumbnail_cell(w, 0);
  EXPECT_EQ(cell.get_height(), 165 + 20);
  EXPECT_GE(cell.get_width(), 220 + 20);
  int minimum = 0;
  int natural = 0;
  w.thumb_renderer().get_preferred_width(w.icon_view(), minimum, natural);
  EXPECT_EQ(natural, 220 + 20) << "the thumbnail cell measured at the view's scale";
  // The stored thumbnail has a pixel for each screen pixel.
  const auto stored = stored_thumbnail(w, 0);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->get_width(), 440);
  EXPECT_EQ(stored->get_height(), 330);

  const auto source = Gdk::Pixbuf::create_from_file(source_path);
  const auto sharp = source->scale_simple(440, 330, Gdk::INTERP_BILINEAR);
  const auto enlarged = source->scale_simple(220, 165, Gdk::INTERP_BILINEAR)
                            ->scale_simple(440, 330, Gdk::INTERP_BILINEAR);
  const auto screen = shown_thumbnail(w, 0);
  ASSERT_TRUE(screen);
  // The cell minus 6 logical pixels a side, in device pixels.
  ASSERT_EQ(screen->get_width(), 2 * (cell.get_width() - 12));
  ASSERT_EQ(screen->get_height(), 2 * (cell.get_height() - 12));
  const double to_sharp = best_rmse(screen, sharp);
  const double to_enlarged = best_rmse(screen, enlarged);
  RecordProperty("rmse_to_sharp", std::to_string(to_sharp));
  RecordProperty("rmse_to_enlarged", std::to_string(to_enlarged));
  EXPECT_LT(to_sharp, 0.01) << "the screen against a downscale to 440 x 330";
  EXPECT_LT(to_sharp * 4, to_enlarged)
      << "the screen against a downscale to 440 x 330: " << to_sharp
      << ", against the 220 x 165 thumbnail enlarged twice: " << to_enlarged;
}

TEST(HiDpiScreen, ZoomKeepsItsLogicalSizesAndMakesThumbnailsAtTwiceTheBox) {
  TempDir dir;
  testing_support::write_jpeg(dir / "wide.jpg", 1600, 1200);
  testing_support::write_jpeg(dir / "tall.jpg", 600, 800, 2);
  ShownFolder shown(dir.path());
  auto& w = shown.w;
  ASSERT_EQ(w.icon_view().get_scale_factor(), 2);
  struct Case {
    const char* zoom;
    int row;
    int box;
  };
  const Case cases[] = {{"Large", 2, 450}, {"Small", 0, 100}, {"Medium", 1, 220}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.zoom);
    w.zoom_combo().set_active(c.row);
    w.wait_for_load();
    EXPECT_EQ(w.icon_view().property_item_width().get_value(), c.box);
    // Rows in natural order: tall.jpg (3:4), then wide.jpg (4:3).
    const auto tall = stored_thumbnail(w, 0);
    const auto wide = stored_thumbnail(w, 1);
    ASSERT_TRUE(tall && wide);
    const ThumbnailSize tall_size = fit_thumbnail(600, 800, 2 * c.box);
    const ThumbnailSize wide_size = fit_thumbnail(1600, 1200, 2 * c.box);
    EXPECT_EQ(tall->get_width(), tall_size.width);
    EXPECT_EQ(tall->get_height(), 2 * c.box);
    EXPECT_EQ(wide->get_width(), 2 * c.box);
    EXPECT_EQ(wide->get_height(), wide_size.height);
    // The cells, as the view lays them out, are those of the box in logical pixels.
    EXPECT_EQ(thumbnail_cell(w, 0).get_height(), c.box + 20);
    // A renderer of the window's kind measures the wide thumbnail on the view.
    CellRendererFrame probe;
    probe.property_pixbuf() = wide;
    int minimum = 0;
    int natural = 0;
    probe.get_preferred_width(w.icon_view(), minimum, natural);
    EXPECT_EQ(natural, c.box + 20);
    probe.get_preferred_height(w.icon_view(), minimum, natural);
    EXPECT_EQ(natural, (wide_size.height + 1) / 2 + 20);
  }
}

// An XSETTINGS manager on a connection of its own, which sets the screen's window scale as a
// desktop's settings daemon does (the setting Gdk/WindowScalingFactor).
class ScaleSettingsManager {
 public:
  ScaleSettingsManager() : display(XOpenDisplay(nullptr)) {
    if (!display) return;
    const Window root = DefaultRootWindow(display);
    window = XCreateSimpleWindow(display, root, 0, 0, 1, 1, 0, 0, 0);
    selection = XInternAtom(display, "_XSETTINGS_S0", False);
    settings_atom = XInternAtom(display, "_XSETTINGS_SETTINGS", False);
    publish(1);
    XSetSelectionOwner(display, selection, window, CurrentTime);
    // Clients watch the root window for a new manager.
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = root;
    event.xclient.message_type = XInternAtom(display, "MANAGER", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = CurrentTime;
    event.xclient.data.l[1] = static_cast<long>(selection);
    event.xclient.data.l[2] = static_cast<long>(window);
    XSendEvent(display, root, False, StructureNotifyMask, &event);
    XFlush(display);
  }
  ~ScaleSettingsManager() {
    if (!display) return;
    XDestroyWindow(display, window);
    XCloseDisplay(display);
  }
  ScaleSettingsManager(const ScaleSettingsManager&) = delete;
  ScaleSettingsManager& operator=(const ScaleSettingsManager&) = delete;

  bool running() const { return display != nullptr; }

  // Sets the screen's window scale; the clients read it again at the property change.
  void publish(int scale) {
    ++serial;
    std::vector<unsigned char> data;
    const auto card8 = [&](unsigned v) { data.push_back(static_cast<unsigned char>(v)); };
    const auto card16 = [&](std::uint16_t v) {
      const auto* p = reinterpret_cast<const unsigned char*>(&v);
      data.insert(data.end(), p, p + 2);
    };
    const auto card32 = [&](std::uint32_t v) {
      const auto* p = reinterpret_cast<const unsigned char*>(&v);
      data.insert(data.end(), p, p + 4);
    };
    const std::uint16_t probe = 1;
    card8(*reinterpret_cast<const unsigned char*>(&probe) == 1 ? LSBFirst : MSBFirst);
    card8(0), card8(0), card8(0);
    card32(serial);
    card32(1);  // one setting
    const std::string name = "Gdk/WindowScalingFactor";
    card8(0);  // an integer
    card8(0);
    card16(static_cast<std::uint16_t>(name.size()));
    data.insert(data.end(), name.begin(), name.end());
    while (data.size() % 4 != 0) card8(0);
    card32(serial);  // last changed
    card32(static_cast<std::uint32_t>(scale));
    XChangeProperty(display, window, settings_atom, settings_atom, 8, PropModeReplace, data.data(),
                    static_cast<int>(data.size()));
    XFlush(display);
  }

 private:
  Display* display;
  Window window = 0;
  Atom selection = 0;
  Atom settings_atom = 0;
  std::uint32_t serial = 0;
};

TEST(HiDpiScaleChange, ThumbnailsAreMadeAgainForTheNewScaleAtTheSameLogicalSize) {
  ASSERT_EQ(std::getenv("GDK_SCALE"), nullptr) << "a fixed GDK_SCALE keeps the scale from changing";
  ScaleSettingsManager manager;
  ASSERT_TRUE(manager.running());
  TempDir dir;
  for (int i = 0; i < 3; ++i)
    testing_support::write_jpeg(dir / ("photo" + std::to_string(i) + ".jpg"), 1600, 1200, i + 1);
  ShownFolder shown(dir.path());
  auto& w = shown.w;
  ASSERT_EQ(w.icon_view().get_scale_factor(), 1);
  const Gdk::Rectangle at_one = thumbnail_cell(w, 1);
  ASSERT_EQ(at_one.get_height(), 165 + 20);

  for (const int scale : {2, 1}) {
    SCOPED_TRACE("scale " + std::to_string(scale));
    manager.publish(scale);
    ASSERT_TRUE(run_until([&] { return w.icon_view().get_scale_factor() == scale; },
                          std::chrono::seconds(20)))
        << "the display's scale never reached the window";
    // The window may hear of the scale a moment after the view has it, and its run of new
    // thumbnails starts only then: wait for the thumbnails themselves.
    ASSERT_TRUE(run_until(
        [&] {
          for (int row = 0; row < 3; ++row) {
            const auto thumb = stored_thumbnail(w, row);
            if (!thumb || thumb->get_width() != 220 * scale) return false;
          }
          return true;
        },
        std::chrono::seconds(60)))
        << "the thumbnails were not made again for the new scale";
    w.wait_for_load();
    // The rows the new thumbnails changed are laid out again before the next paint.
    w.wait_for_view_painted();
    for (int row = 0; row < 3; ++row) {
      const auto thumb = stored_thumbnail(w, row);
      ASSERT_TRUE(thumb);
      EXPECT_EQ(thumb->get_width(), 220 * scale) << "row " << row;
      EXPECT_EQ(thumb->get_height(), fit_thumbnail(1600, 1200, 220 * scale).height)
          << "row " << row;
    }
    const Gdk::Rectangle cell = thumbnail_cell(w, 1);
    EXPECT_EQ(cell.get_width(), at_one.get_width());
    EXPECT_EQ(cell.get_height(), at_one.get_height());
    EXPECT_EQ(cell.get_x(), at_one.get_x());
    EXPECT_EQ(cell.get_y(), at_one.get_y());
  }
}

}  // namespace
