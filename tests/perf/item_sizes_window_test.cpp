// The size shortcuts of the item list: remembered text sizes, fixed cell sizes and the single
// notice of a preview pass must leave every item as large as a fresh measurement makes it.
#include <atkmm/object.h>
#include <cairomm/context.h>
#include <cairomm/surface.h>
#include <gtkmm/cellrenderertext.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/combo_rows.h"
#include "support/window_test.h"

using testing_support::drain_events;
using testing_support::run_until;
using testing_support::TempDir;
using testing_support::write_png;

namespace {

struct TextSize {
  int width = 0;
  int height = 0;
};

// What a plain text renderer set up as like measures for markup at width on widget.
TextSize plain_size(Gtk::Widget& widget, Gtk::CellRendererText& like, const std::string& markup,
                    int width) {
  Gtk::CellRendererText plain;
  plain.property_wrap_width() = like.property_wrap_width().get_value();
  plain.property_wrap_mode() = like.property_wrap_mode().get_value();
  plain.property_markup() = markup;
  TextSize out;
  int ignored = 0;
  plain.get_preferred_width(widget, out.width, ignored);
  plain.get_preferred_height_for_width(widget, width, out.height, ignored);
  return out;
}

// What the window's text renderer reports for markup at width, handed the markup the way the
// icon view's cell data function hands it.
TextSize cached_size(RenamerWindowTestAccess& w, const std::string& markup, int width) {
  auto& cell = static_cast<CellRendererCachedText&>(w.text_renderer());
  cell.show_markup(markup);
  TextSize out;
  int ignored = 0;
  cell.get_preferred_width(w.icon_view(), out.width, ignored);
  cell.get_preferred_height_for_width(w.icon_view(), width, out.height, ignored);
  return out;
}

}  // namespace

TEST(ItemSizes, RememberedTextSizesMatchAFreshMeasurementAndLongNamesStillWrap) {
  RenamerWindow window{testing_support::window_speed_ups()};
  RenamerWindowTestAccess w(window);
  const std::string long_name(60, 'a');
  const std::string markups[] = {
      "<span font='9'><span weight='bold'>a.jpg</span>\n"
      "<span size='x-small' alpha='70%'>JPG | 10x10 | 1.0 KB</span></span>",
      "<span font='9'><span weight='bold'>" + long_name + " " + long_name +
          ".jpg</span>\n<span size='x-small' alpha='70%'>PNG | 1x1 | 5 B</span></span>",
  };
  for (const std::string& markup : markups) {
    for (int width : {100, 220, 450, 100}) {  // 100 twice: the second answer comes remembered
      SCOPED_TRACE(markup + " at width " + std::to_string(width));
      const TextSize fresh = plain_size(w.icon_view(), w.text_renderer(), markup, width);
      const TextSize cached = cached_size(w, markup, width);
      EXPECT_EQ(cached.width, fresh.width);
      EXPECT_EQ(cached.height, fresh.height);
    }
  }
  // The long name wraps: narrower cells make it taller.
  EXPECT_GT(cached_size(w, markups[1], 100).height, cached_size(w, markups[1], 450).height);
}

namespace {

// The preview's text of a row.
std::string row_text(const std::string& old_name, const std::string& new_name) {
  return "<span font='9'><span size='small' alpha='60%'>" + old_name +
         "</span>\n<span foreground='#3584e4' weight='bold'>" + new_name +
         "</span>\n<span size='x-small' alpha='70%'>PNG | 320x240 | 1.2 KB</span></span>";
}

// Measures markup on cell as the icon view does, at width and without one; the natural width.
int measure(CellRendererCachedText& cell, Gtk::Widget& widget, const std::string& markup,
            int width) {
  cell.show_markup(markup);
  int minimum = 0;
  int natural = 0;
  int ignored = 0;
  cell.get_preferred_width(widget, minimum, natural);
  cell.get_preferred_height_for_width(widget, width, ignored, ignored);
  cell.get_preferred_height(widget, ignored, ignored);
  return natural;
}

}  // namespace

TEST(ItemSizes, ARowsSizeNoteAnswersAsLookingItsTextUpDoes) {
  // The note a caller keeps on a row's text spares the look-up at the row's next change; it
  // must never give another answer than the look-up, and must not be used for another text or
  // after the view has measured texts again.
  RenamerWindow window{testing_support::window_speed_ups()};
  RenamerWindowTestAccess w(window);
  Gtk::Widget& widget = w.icon_view();
  CellRendererCachedText noted;
  CellRendererCachedText looked_up;
  CellRendererCachedText::SizeNote note;
  const auto both_measure = [&](const std::string& markup, int width) {
    measure(looked_up, widget, markup, width);
    return measure(noted, widget, markup, width);
  };
  const auto step = [&](const std::string& from, const std::string& to) {
    const bool want = looked_up.keeps_size(from, to, widget);
    EXPECT_EQ(noted.keeps_size(from, to, widget, &note), want) << from << "\n -> \n" << to;
    return want;
  };
  const std::string a = row_text("photo_1.png", "image_001.png");
  both_measure(a, 200);

  SCOPED_TRACE("numbers moving along");
  EXPECT_TRUE(step(a, row_text("photo_1.png", "image_002.png")));
  EXPECT_TRUE(
      step(row_text("photo_1.png", "image_002.png"), row_text("photo_1.png", "image_003.png")));
  step(row_text("photo_1.png", "image_003.png"), row_text("photo_1.png", "image_1003.png"));

  SCOPED_TRACE("another paragraph than last time");
  both_measure(a, 200);
  EXPECT_TRUE(step(a, row_text("photo_1.png", "image_002.png")));
  EXPECT_TRUE(step(row_text("photo_1.png", "image_002.png"),
                   row_text("photo_1_taken_later.png", "image_002.png")));

  SCOPED_TRACE("a note on another row's text");
  // A text as wide as its item: even a name of the same width is not proven to fit. Measured
  // first, so the note made next is the newest.
  const std::string wide = row_text("photo_2.png", "holiday_001.png");
  const int wide_natural = both_measure(wide, 200);
  both_measure(wide, wide_natural);
  both_measure(a, 200);
  EXPECT_TRUE(step(a, row_text("photo_1.png", "image_002.png")));
  EXPECT_FALSE(step(wide, row_text("photo_2.png", "holiday_002.png")));

  SCOPED_TRACE("a note prepared before the row's first change");
  for (const char* name : {"image_002.png", "image_0002.png", "a_longer_name_002.png"}) {
    both_measure(a, 200);
    EXPECT_TRUE(noted.prepare_note(a, widget, note));
    step(a, row_text("photo_1.png", name));
  }
  EXPECT_FALSE(noted.prepare_note(row_text("never_shown.png", "x.png"), widget, note))
      << "a text never measured has no size to note";

  SCOPED_TRACE("texts measured since at the view's request");
  both_measure(a, 200);
  const std::string b = row_text("photo_1.png", "image_002.png");
  EXPECT_TRUE(step(a, b));
  const int b_natural = both_measure(b, 200);
  both_measure(b, b_natural);  // a narrower item, as after a zoom
  EXPECT_FALSE(step(b, row_text("photo_1.png", "image_003.png")));
}

namespace {

// How both renderers are set up for one case; the defaults are the window's.
struct RendererSetup {
  const char* label;
  int xpad;
  int ypad;
  int wrap_width;
  int max_width_chars;
  Pango::EllipsizeMode ellipsize;
};

void apply(const RendererSetup& setup, Gtk::CellRendererText& cell) {
  cell.set_padding(setup.xpad, setup.ypad);
  cell.property_wrap_width() = setup.wrap_width;
  cell.property_max_width_chars() = setup.max_width_chars;
  cell.property_ellipsize() = setup.ellipsize;
}

}  // namespace

TEST(ItemSizes, HeightsAtEveryWidthAroundTheNaturalWidthMatchTheStockRenderer) {
  RenamerWindow window{testing_support::window_speed_ups()};
  RenamerWindowTestAccess w(window);
  Gtk::Widget& widget = w.icon_view();
  const std::string long_name(48, 'x');
  const std::string markups[] = {
      "<span font='9'><span weight='bold'>a.jpg</span>\n"
      "<span size='x-small' alpha='70%'>JPG | 10x10 | 1.0 KB</span></span>",
      "<span font='9'><span size='small' alpha='60%'>photo_00001.png</span>\n"
      "<span foreground='#3584e4' weight='bold'>image_0001.png</span>\n"
      "<span size='x-small' alpha='70%'>PNG | 320x240 | 1.2 KB | 09:30 01-Jan-2024</span></span>",
      "<span font='9'><span weight='bold'>" + long_name + " " + long_name +
          ".jpg</span>\n<span size='x-small' alpha='70%'>PNG | 1x1 | 5 B</span></span>",
      "<span font='9'><span weight='bold'>\u05e9\u05dc\u05d5\u05dd \u05e2\u05d5\u05dc\u05dd.png"
      "</span>\n<span size='x-small'>PNG</span></span>",
      "<span font='9'><span weight='bold'>\u5199\u771f\u3068\u753b\u50cf.png</span></span>",
      "<span weight='bold'>no_line_break.png</span>",
      "",
  };
  const RendererSetup setups[] = {
      {"window's renderer", 2, 2, -1, -1, Pango::ELLIPSIZE_NONE},
      {"wide padding", 9, 5, -1, -1, Pango::ELLIPSIZE_NONE},
      {"wrap width", 2, 2, 60, -1, Pango::ELLIPSIZE_NONE},
      {"max width chars", 2, 2, -1, 6, Pango::ELLIPSIZE_NONE},
      {"ellipsized", 2, 2, -1, -1, Pango::ELLIPSIZE_END},
  };
  for (const RendererSetup& setup : setups) {
    for (const std::string& markup : markups) {
      Gtk::CellRendererText plain;
      apply(setup, plain);
      plain.property_markup() = markup;
      int natural = 0;
      int minimum = 0;
      plain.get_preferred_width(widget, minimum, natural);
      const int widths[] = {natural + 1, natural,     natural - 1, natural / 2, 1,
                            minimum,     natural * 2, natural - 1, natural};
      // Asked widths first and the height without a width last, then the other way round:
      // the remembered unwrapped height must never stand in for a wrapped one.
      for (const bool height_first : {false, true}) {
        SCOPED_TRACE(std::string(setup.label) + ", " +
                     (height_first ? "height first" : "widths first") + ": " + markup);
        CellRendererCachedText cached;
        apply(setup, cached);
        cached.show_markup(markup);
        int want = 0;
        int got = 0;
        int ignored = 0;
        if (height_first) {
          plain.get_preferred_height(widget, want, ignored);
          cached.get_preferred_height(widget, got, ignored);
          EXPECT_EQ(got, want) << "without a width";
        }
        for (const int width : widths) {
          plain.get_preferred_height_for_width(widget, width, want, ignored);
          cached.get_preferred_height_for_width(widget, width, got, ignored);
          EXPECT_EQ(got, want) << "at width " << width << " (natural width " << natural << ")";
        }
        plain.get_preferred_height(widget, want, ignored);
        cached.get_preferred_height(widget, got, ignored);
        EXPECT_EQ(got, want) << "without a width";
      }
    }
  }
}

TEST(ItemSizes, TextsMeasuredInOneLayoutMatchTheStockRenderer) {
  RenamerWindow window{testing_support::window_speed_ups()};
  RenamerWindowTestAccess w(window);
  Gtk::Widget& widget = w.icon_view();
  std::vector<std::string> markups;
  // The first texts are measured both ways; the rest only in the renderer's own layout.
  for (int i = 0; i < 20; ++i)
    markups.push_back(
        "<span font='9'><span weight='bold'>IMG_" + std::to_string(1000 + i) +
        ".JPG</span>\n<span size='x-small' alpha='70%'>JPG | 4000x3000</span></span>");
  const std::string tail[] = {
      "<span font='9'><span size='small' alpha='60%'>photo_00001.png</span>\n"
      "<span foreground='#3584e4' weight='bold'>image_0001.png</span>\n"
      "<span size='x-small' alpha='70%'>PNG | 320x240 | 1.2 KB | 09:30 01-Jan-2024</span></span>",
      "<span font='9'><span weight='bold'>\u05e9\u05dc\u05d5\u05dd \u05e2\u05d5\u05dc\u05dd.png"
      "</span>\n<span size='x-small'>PNG</span></span>",
      "<span font='9'><span weight='bold'>\u0645\u0631\u062d\u0628\u0627 "
      "IMG_7.jpg</span></span>",
      "<span font='9'><span weight='bold'>\u5199\u771f\u3068\u753b\u50cf.png</span></span>",
      "<span font='9'>\U0001F4F7 caf\u00e9 \u00c5ngstr\u00f6m.jpg</span>",
      "<span font='9'><span weight='bold'>" + std::string(120, 'w') + ".jpg</span></span>",
      "<span font='24'>Tall.png</span>\n<span font='6'>tiny</span>",
      "one\n\ntwo after an empty line",
      "<span weight='bold'>no_line_break.png</span>",
      "",
  };
  markups.insert(markups.end(), std::begin(tail), std::end(tail));

  // Unwrapped, and wrapped within an item as the window wraps its texts: a text wider than its
  // wrap width is measured the stock way, every other one in the renderer's own layout.
  for (const int cell_width : {-1, 240, 120}) {
    SCOPED_TRACE("wrapped within " + std::to_string(cell_width));
    CellRendererCachedText cached;
    cached.set_padding(2, 2);
    if (cell_width > 0) cached.wrap_within(cell_width);
    for (const std::string& markup : markups) {
      SCOPED_TRACE(markup);
      Gtk::CellRendererText plain;
      plain.set_padding(2, 2);
      plain.property_wrap_width() = cached.property_wrap_width().get_value();
      plain.property_wrap_mode() = cached.property_wrap_mode().get_value();
      plain.property_markup() = markup;
      int plain_minimum = 0;
      int plain_natural = 0;
      int plain_height = 0;
      int ignored = 0;
      plain.get_preferred_width(widget, plain_minimum, plain_natural);
      plain.get_preferred_height(widget, plain_height, ignored);

      cached.show_markup(markup);
      int minimum = 0;
      int natural = 0;
      int height = 0;
      cached.get_preferred_width(widget, minimum, natural);
      cached.get_preferred_height(widget, height, ignored);
      EXPECT_EQ(minimum, plain_minimum);
      EXPECT_EQ(natural, plain_natural);
      EXPECT_EQ(height, plain_height);
      for (const int width : {plain_minimum, plain_natural, plain_natural + 40}) {
        int want = 0;
        int got = 0;
        plain.get_preferred_height_for_width(widget, width, want, ignored);
        cached.get_preferred_height_for_width(widget, width, got, ignored);
        EXPECT_EQ(got, want) << "at width " << width;
      }
    }
    EXPECT_TRUE(cached.measures_alone()) << "the first texts came out otherwise than the stock way";
  }

  // A renderer set up to ellipsize measures the stock way.
  CellRendererCachedText ellipsizing;
  ellipsizing.property_ellipsize() = Pango::ELLIPSIZE_END;
  for (const std::string& markup : markups) {
    ellipsizing.show_markup(markup);
    int minimum = 0;
    int natural = 0;
    ellipsizing.get_preferred_width(widget, minimum, natural);
  }
  EXPECT_FALSE(ellipsizing.measures_alone());
}

// The renderer answers GTK's size requests itself; a cell area may hold its GObject beyond the
// renderer's own end, and that then measures as GTK's text renderer does.
TEST(ItemSizes, ARendererGoneBeforeItsObjectLeavesTheObjectMeasuringTheStockWay) {
  RenamerWindow window{testing_support::window_speed_ups()};
  RenamerWindowTestAccess w(window);
  GtkWidget* widget = GTK_WIDGET(w.icon_view().gobj());
  const std::string markup = "<span weight='bold'>IMG_2041.JPG</span>\nJPG | 4000x3000";
  Gtk::CellRendererText stock;
  const TextSize plain = plain_size(w.icon_view(), stock, markup, 400);

  auto* cached = new CellRendererCachedText;
  cached->show_markup(markup);
  GtkCellRenderer* held = GTK_CELL_RENDERER(g_object_ref(cached->gobj()));
  int width = 0;
  int height = 0;
  gtk_cell_renderer_get_preferred_width(held, widget, &width, nullptr);
  EXPECT_EQ(width, plain.width);
  delete cached;
  width = 0;
  gtk_cell_renderer_get_preferred_width(held, widget, &width, nullptr);
  gtk_cell_renderer_get_preferred_height_for_width(held, widget, 400, &height, nullptr);
  EXPECT_EQ(width, plain.width);
  EXPECT_EQ(height, plain.height);
  g_object_unref(held);
}

TEST(ItemSizes, RememberedSizesFollowTheWrapWidthAndNoLongNameIsProvenToKeepTheSize) {
  // The sizes remembered for a text hold for the wrap width they were measured at: a zoom
  // changes it, and a text measured before must then come out as a fresh measurement does. A
  // name that turns wider than the wrap width wraps at the item's width, so no proof may say it
  // keeps its size.
  RenamerWindow window{testing_support::window_speed_ups()};
  RenamerWindowTestAccess w(window);
  Gtk::Widget& widget = w.icon_view();
  const std::string unbroken = "zz_" + std::string(83, 'q');
  const std::string markups[] = {
      row_text("photo_1.png", "image_001.png"),
      row_text("photo_1.png", unbroken + ".png"),
      row_text(unbroken + ".png", "image_001.png"),
      "<span font='9'><span weight='bold'>" + unbroken +
          ".png</span>\n<span size='x-small' alpha='70%'>PNG | 320x240 | 1.2 KB</span></span>",
      "<span font='9'><span weight='bold'>short.png</span>\n"
      "<span size='x-small' alpha='70%'>PNG | 320x240 | 1.2 KB | 09:30 01-Jan-2024</span></span>",
  };
  CellRendererCachedText cached;
  // Small, Medium, Large and back, as the zoom goes.
  for (const int cell_width : {240, 120, 470, 240, 470, 120}) {
    cached.wrap_within(cell_width);
    for (const std::string& markup : markups) {
      SCOPED_TRACE("within " + std::to_string(cell_width) + ": " + markup);
      Gtk::CellRendererText plain;
      plain.property_wrap_width() = cached.property_wrap_width().get_value();
      plain.property_wrap_mode() = cached.property_wrap_mode().get_value();
      plain.property_markup() = markup;
      int want_minimum = 0, want_natural = 0, want_height = 0, ignored = 0;
      plain.get_preferred_width(widget, want_minimum, want_natural);
      plain.get_preferred_height(widget, want_height, ignored);
      EXPECT_LE(want_minimum, cell_width);
      cached.show_markup(markup);
      int minimum = 0, natural = 0, height = 0;
      cached.get_preferred_width(widget, minimum, natural);
      cached.get_preferred_height(widget, height, ignored);
      EXPECT_EQ(minimum, want_minimum);
      EXPECT_EQ(natural, want_natural);
      EXPECT_EQ(height, want_height);
      for (const int width : {cell_width, 120, 240, 470}) {
        int want = 0;
        int got = 0;
        plain.get_preferred_height_for_width(widget, width, want, ignored);
        cached.get_preferred_height_for_width(widget, width, got, ignored);
        EXPECT_EQ(got, want) << "at width " << width;
      }
    }
    // Every change from one text to another that a proof passes leaves the size as it was, also
    // when the text was measured without a width only (as a view asks for its own height).
    for (const std::string& from : markups) {
      for (const std::string& to : markups) {
        CellRendererCachedText proving;
        proving.wrap_within(cell_width);
        proving.show_markup(from);
        int ignored = 0;
        proving.get_preferred_width(widget, ignored, ignored);
        proving.get_preferred_height(widget, ignored, ignored);
        if (from == to || !proving.keeps_size(from, to, widget)) continue;
        SCOPED_TRACE("within " + std::to_string(cell_width) + ": " + from + "\n -> \n" + to);
        Gtk::CellRendererText plain;
        plain.property_wrap_width() = cached.property_wrap_width().get_value();
        plain.property_wrap_mode() = cached.property_wrap_mode().get_value();
        for (const int width : {-1, cell_width}) {
          int before = 0;
          int after = 0;
          plain.property_markup() = from;
          if (width < 0)
            plain.get_preferred_height(widget, before, ignored);
          else
            plain.get_preferred_height_for_width(widget, width, before, ignored);
          plain.property_markup() = to;
          if (width < 0)
            plain.get_preferred_height(widget, after, ignored);
          else
            plain.get_preferred_height_for_width(widget, width, after, ignored);
          EXPECT_EQ(after, before) << "at width " << width;
        }
        EXPECT_EQ(to.find(unbroken), std::string::npos);
      }
    }
  }
}

namespace {

// Draws cell into a fresh image the size of a large item and returns its pixels.
std::vector<unsigned char> draw(Gtk::CellRenderer& cell, Gtk::Widget& widget) {
  const auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, 460, 140);
  {
    const auto cr = Cairo::Context::create(surface);
    const Gdk::Rectangle area(0, 0, 460, 140);
    cell.render(cr, widget, area, area, Gtk::CellRendererState(0));
  }
  surface->flush();
  const unsigned char* data = surface->get_data();
  return {data, data + surface->get_stride() * surface->get_height()};
}

}  // namespace

TEST(ItemSizes, ShownMarkupDrawsExactlyAsTheMarkupPropertyDoes) {
  RenamerWindow window{testing_support::window_speed_ups()};
  RenamerWindowTestAccess w(window);
  const std::string markups[] = {
      "<span font='9'><span size='small' alpha='60%'>a.jpg</span>\n"
      "<span foreground='#3584e4' weight='bold'>image_001.jpg</span>\n"
      "<span size='x-small' alpha='70%'>JPG | 10x10 | 1.0 KB | 09:30 01-Jan-2024</span></span>",
      "<span font='9'><span weight='bold'>R&amp;D &lt;1&gt;.png</span>\n"
      "<span size='x-small' alpha='70%'>PNG | 1x1 | 5.0 B</span></span>",
      "<span font='9'><span weight='bold'></span>\n<span size='x-small' alpha='70%'></span></span>",
      "",
  };
  CellRendererCachedText cached;
  for (const std::string& markup : markups) {
    SCOPED_TRACE(markup);
    Gtk::CellRendererText plain;
    plain.property_markup() = markup;
    // Another text first, so nothing of it may stay behind.
    cached.show_markup(markups[0] == markup ? markups[1] : markups[0]);
    cached.show_markup(markup);
    EXPECT_EQ(cached.property_text().get_value(), plain.property_text().get_value());
    PangoAttrList* want = plain.property_attributes().get_value().gobj();
    PangoAttrList* got = cached.property_attributes().get_value().gobj();
    if (want && got)
      EXPECT_TRUE(pango_attr_list_equal(want, got));
    else
      EXPECT_EQ(want == nullptr, got == nullptr);
    const std::vector<unsigned char> pixels = draw(cached, w.icon_view());
    EXPECT_TRUE(pixels == draw(plain, w.icon_view())) << "the two renderers draw different pixels";
    const bool drawn = std::any_of(pixels.begin(), pixels.end(), [](unsigned char b) { return b; });
    const bool visible =
        plain.property_text().get_value().find_first_not_of('\n') != Glib::ustring::npos;
    EXPECT_EQ(drawn, visible) << "a visible text must leave pixels, an empty one none";
  }

  // Markup that does not parse shows nothing rather than the text of the row before.
  cached.show_markup(markups[0]);
  cached.show_markup("<span>unclosed");
  EXPECT_EQ(cached.property_text().get_value(), "");
  EXPECT_EQ(cached.property_attributes().get_value().gobj(), nullptr);
}

TEST(ItemSizes, WrappedTextsDrawAsTheStockRendererDrawsThem) {
  // A text that fits its cell is drawn without the wrap width, laid out once; it must come out
  // as GTK's renderer draws it with the wrap width, and so must one that wraps.
  RenamerWindow window{testing_support::window_speed_ups()};
  RenamerWindowTestAccess w(window);
  Gtk::Widget& widget = w.icon_view();
  const std::string markups[] = {
      "<span font='9'><span size='small' alpha='60%'>a.jpg</span>\n"
      "<span foreground='#3584e4' weight='bold'>image_001.jpg</span>\n"
      "<span size='x-small' alpha='70%'>JPG | 10x10 | 1.0 KB | 09:30 01-Jan-2024</span></span>",
      "<span font='9'><span weight='bold'>zz_" + std::string(83, 'q') +
          ".png</span>\n<span size='x-small' alpha='70%'>PNG | 1x1 | 5.0 B</span></span>",
  };
  const auto draw_in = [&](Gtk::CellRenderer& cell, int width, int height) {
    const auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, width, height);
    {
      const auto cr = Cairo::Context::create(surface);
      const Gdk::Rectangle area(0, 0, width, height);
      cell.render(cr, widget, area, area, Gtk::CellRendererState(0));
    }
    surface->flush();
    const unsigned char* data = surface->get_data();
    return std::vector<unsigned char>(data, data + surface->get_stride() * height);
  };
  CellRendererCachedText cached;
  for (const int cell_width : {120, 240, 470}) {
    cached.wrap_within(cell_width);
    const int wrap_width = cached.property_wrap_width().get_value();
    for (const std::string& markup : markups) {
      SCOPED_TRACE("within " + std::to_string(cell_width) + ": " + markup);
      Gtk::CellRendererText plain;
      plain.property_wrap_width() = wrap_width;
      plain.property_wrap_mode() = cached.property_wrap_mode().get_value();
      plain.property_markup() = markup;
      int minimum = 0;
      int natural = 0;
      int height = 0;
      int ignored = 0;
      plain.get_preferred_width(widget, minimum, natural);
      plain.get_preferred_height_for_width(widget, cell_width, height, ignored);
      cached.show_markup(markup);
      int cached_minimum = 0;
      int cached_natural = 0;
      cached.get_preferred_width(widget, cached_minimum, cached_natural);
      EXPECT_TRUE(draw_in(cached, cell_width, height) == draw_in(plain, cell_width, height))
          << "the two renderers draw different pixels";
      // Drawing leaves the wrap width and the sizes known as they were.
      EXPECT_EQ(cached.property_wrap_width().get_value(), wrap_width);
      cached.get_preferred_width(widget, cached_minimum, cached_natural);
      EXPECT_EQ(cached_minimum, minimum);
      EXPECT_EQ(cached_natural, natural);
    }
  }
}

class ItemSizesWindow : public ::testing::Test {
 protected:
  void TearDown() override {
    w.stop_requested() = true;
    w.join_worker();
  }
  // The fixed size of the thumbnail cell, -1 x -1 for none.
  std::pair<int, int> thumb_cell() {
    int width = 0;
    int height = 0;
    w.thumb_renderer().get_fixed_size(width, height);
    return {width, height};
  }
  TempDir dir;
  RenamerWindow window{testing_support::window_speed_ups()};
  RenamerWindowTestAccess w{window};
};

TEST_F(ItemSizesWindow, ThumbnailCellFitsTheLargestImageAndShrinksWithTheZoom) {
  if (testing_support::speed_ups_off()) GTEST_SKIP() << "no cell has a fixed size";
  write_png(dir / "a_wide.png", 400, 100, 1);
  write_png(dir / "b_tall.png", 100, 400, 2);
  EXPECT_EQ(thumb_cell(), std::make_pair(-1, -1)) << "no rows, nothing to fix yet";

  w.load_and_wait(dir.path());
  // Medium fits both into 220 x 220; the frame renderer pads 10 on each side.
  EXPECT_EQ(thumb_cell(), std::make_pair(240, 240));

  w.zoom_combo().set_active(row_for(Zoom::small));  // Small, 100
  w.join_worker();
  ASSERT_TRUE(run_until([&] { return w.idle(); }));
  drain_events();
  EXPECT_EQ(thumb_cell(), std::make_pair(120, 120));

  // A folder of one landscape image: the cell is no taller than that image needs.
  TempDir wide;
  write_png(wide / "only.png", 400, 100, 3);
  w.load_and_wait(wide.path());
  EXPECT_EQ(thumb_cell(), std::make_pair(120, 45));

  // The check box has its measured size on every row.
  int toggle_width = 0;
  int toggle_height = 0;
  w.toggle_renderer().get_fixed_size(toggle_width, toggle_height);
  EXPECT_GT(toggle_width, 0);
  EXPECT_GT(toggle_height, 0);
}

TEST_F(ItemSizesWindow, EveryItemIsMeasuredAgainAfterAPassThatChangesManyRows) {
  for (int i = 0; i < 6; ++i) write_png(dir / ("p" + std::to_string(i) + ".png"), 64, 48, i + 1);
  window.show();
  w.load_and_wait(dir.path());
  const Gtk::TreePath last("5");
  // The view tells a cell's place only once it has laid its items out, which it does before it
  // paints (asked while the first layout is pending, GTK 3 reads past its row table).
  const auto text_height = [&] {
    Gdk::Rectangle rect;
    run_until([&] { return window.get_mapped(); }, std::chrono::seconds(10));
    drain_events();
    w.wait_for_view_painted();
    return w.icon_view().get_cell_rect(last, w.text_renderer(), rect) ? rect.get_height() : -1;
  };
  // Every row is renamed: three lines each.
  const int renamed = text_height();
  ASSERT_GT(renamed, 0);

  // No pattern: every row shows its own name only, two lines, and every item gets shorter,
  // the last one too, though only the first row's change reached the view.
  // The view lays its items out again at its next frame, so each check waits for its height.
  w.pattern_entry().set_text("");
  run_until([&] { return text_height() < renamed; }, std::chrono::seconds(10));
  const int unchanged = text_height();
  EXPECT_LT(unchanged, renamed) << "markups: " << w.markups().back();

  w.pattern_entry().set_text("image_###");
  run_until([&] { return text_height() == renamed; }, std::chrono::seconds(10));
  EXPECT_EQ(text_height(), renamed);
}

// The icon view's accessible reads each item's text from the cells; the view's own row-change
// handler is held back during a preview pass, but the accessible's must still see every row.
TEST_F(ItemSizesWindow, AccessibleItemTextsFollowEveryPreviewPass) {
  for (const char* name : {"a.png", "b.png", "c.png"}) write_png(dir / name, 16, 16, 1);
  window.show();
  AtkObject* view = w.icon_view().get_accessible()->gobj();
  w.load_and_wait(dir.path());
  const auto texts = [&] {
    std::string all;
    for (int i = 0; i < atk_object_get_n_accessible_children(view); ++i) {
      AtkObject* item = atk_object_ref_accessible_child(view, i);
      gchar* text = ATK_IS_TEXT(item) ? atk_text_get_text(ATK_TEXT(item), 0, -1) : nullptr;
      all += std::string(text ? text : "(none)") + "|";
      g_free(text);
      g_object_unref(item);
    }
    return all;
  };
  EXPECT_NE(texts().find("image_003.png"), std::string::npos) << texts();

  w.pattern_entry().set_text("x_#");
  drain_events();
  const std::string shown = texts();
  for (const char* want : {"a.png\nx_1.png", "b.png\nx_2.png", "c.png\nx_3.png"})
    EXPECT_NE(shown.find(want), std::string::npos) << want << " in " << shown;
  EXPECT_EQ(shown.find("image_"), std::string::npos) << shown;
}

// A pass over many rows tells the accessibility bus about the items an assistive technology
// holds, one event each, and about the rest with a single event; the held items read true.
TEST_F(ItemSizesWindow, APassSendsOneAccessibleEventPerItemHeldNotPerRow) {
  for (int i = 0; i < 40; ++i)
    write_png(dir / ("p" + std::to_string(100 + i) + ".png"), 8, 8, static_cast<unsigned>(i + 1));
  window.show();
  AtkObject* view = w.icon_view().get_accessible()->gobj();
  w.load_and_wait(dir.path());
  int events = 0;
  const gulong counting = g_signal_connect_swapped(view, "visible-data-changed",
                                                   G_CALLBACK(+[](int* n) { ++*n; }), &events);
  const auto text_of = [](AtkObject* item) {
    gchar* text = atk_text_get_text(ATK_TEXT(item), 0, -1);
    std::string out = text ? text : "";
    g_free(text);
    return out;
  };

  // Nobody holds an item: one event for the whole pass over 40 rows (GTK's own way: one per row).
  const bool counted = !testing_support::speed_ups_off();
  w.pattern_entry().set_text("a_#");
  if (counted) {
    EXPECT_EQ(events, 1);
  }

  std::vector<AtkObject*> held;
  for (const int index : {0, 17, 39}) held.push_back(atk_object_ref_accessible_child(view, index));
  const auto shows = [&](std::size_t k, const char* name) {
    return text_of(held[k]).find(name) != std::string::npos;
  };
  // Items on screen read true at once, the others once the main loop has been idle.
  events = 0;
  w.pattern_entry().set_text("b_#");
  EXPECT_TRUE(shows(0, "b_1.png")) << text_of(held[0]);
  EXPECT_TRUE(run_until([&] { return shows(1, "b_18.png") && shows(2, "b_40.png"); }))
      << text_of(held[1]) << " / " << text_of(held[2]);
  if (counted) {
    EXPECT_EQ(events, 3) << "one event per held item";
  }

  // A toggle renumbers the rows after it: the held items among them follow.
  events = 0;
  w.on_cell_toggled("10");
  EXPECT_TRUE(run_until([&] { return shows(1, "b_17.png") && shows(2, "b_39.png"); }))
      << text_of(held[1]) << " / " << text_of(held[2]);
  EXPECT_TRUE(shows(0, "b_1.png")) << text_of(held[0]);
  if (counted) {
    EXPECT_LE(events, 4) << "the include write, one for the pass, one per held item renumbered";
  }

  g_signal_handler_disconnect(view, counting);
  for (AtkObject* item : held) g_object_unref(item);
}

// The worker emits once per file and one take-in may drain the queue for many emissions; the
// notifications still pending after the run must not each run a pass over every row.
TEST_F(ItemSizesWindow, StaleNotificationsAfterTheRunRunNoFurtherPass) {
  for (int i = 0; i < 4; ++i) write_png(dir / ("p" + std::to_string(i) + ".png"), 8, 8, i + 1);
  w.load_and_wait(dir.path());
  const unsigned passes = w.preview_pass_count();
  for (int i = 0; i < 3; ++i) w.on_worker_notification();
  EXPECT_EQ(w.preview_pass_count(), passes);
  EXPECT_EQ(w.stop_reload_button().get_label(), "Reload Folder");

  // A change of the inputs still refreshes the names.
  w.start_spin().set_value(7);
  EXPECT_EQ(w.preview_pass_count(), passes + 1);
  EXPECT_NE(w.markups().front().find("image_007.png"), std::string::npos) << w.markups().front();
}
