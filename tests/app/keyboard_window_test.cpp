// The keyboard ticks an item's include box as the mouse does: Space or Enter on the item the
// keyboard is on, whichever of its cells has the focus. Each item is one stop of the arrow keys,
// after a mouse click as after the keyboard, and the item the keyboard is on shows it: its frame
// is drawn in the theme's selection colour. Run under Adwaita and Adwaita-dark (GTK_THEME set
// by CTest).

#include <cairomm/context.h>
#include <cairomm/surface.h>
#include <gdk/gdk.h>
#include <gdk/gdkkeysyms.h>
#include <gtk/gtk.h>
#include <gtkmm/stylecontext.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "app/colour_contrast.h"
#include "app/combo_rows.h"
#include "support/drawn_pixels.h"
#include "support/window_test.h"

namespace {

using testing_support::contrast;
using testing_support::distance;
using testing_support::drain_events;
using testing_support::draw_widget;
using testing_support::pixel;
using testing_support::rgb;
using testing_support::Rgb;
using testing_support::run_until;
using testing_support::show;

// Sends a press and a release of keyval with modifiers to the window, as the keyboard would,
// and handles them.
void press_key(Gtk::Window& window, guint keyval, guint modifiers = 0) {
  GdkWindow* target = gtk_widget_get_window(GTK_WIDGET(window.gobj()));
  GdkDisplay* display = gdk_window_get_display(target);
  GdkDevice* keyboard = gdk_seat_get_keyboard(gdk_display_get_default_seat(display));
  GdkKeymapKey* keys = nullptr;
  gint count = 0;
  gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), keyval, &keys, &count);
  for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
    GdkEvent* event = gdk_event_new(type);
    event->key.window = GDK_WINDOW(g_object_ref(target));
    event->key.send_event = TRUE;
    event->key.time = GDK_CURRENT_TIME;
    event->key.keyval = keyval;
    event->key.state = modifiers;
    event->key.hardware_keycode = count > 0 ? static_cast<guint16>(keys[0].keycode) : 0;
    gdk_event_set_device(event, keyboard);
    gtk_main_do_event(event);
    gdk_event_free(event);
  }
  g_free(keys);
  testing_support::drain_events();
}

// The window the view draws its items on, and takes their clicks on.
GdkWindow* bin_window(Gtk::IconView& view) {
  GdkWindow* outer = gtk_widget_get_window(GTK_WIDGET(view.gobj()));
  for (GList* l = gdk_window_peek_children(outer); l; l = l->next) {
    gpointer owner = nullptr;
    gdk_window_get_user_data(GDK_WINDOW(l->data), &owner);
    if (owner == view.gobj()) return GDK_WINDOW(l->data);
  }
  return outer;
}

// A click of the first mouse button at (x, y) of view, in the view's own coordinates.
void click(Gtk::IconView& view, int x, int y) {
  int bin_x = 0;
  int bin_y = 0;
  view.convert_widget_to_bin_window_coords(x, y, bin_x, bin_y);
  GdkWindow* bin = bin_window(view);
  GdkDisplay* display = gdk_window_get_display(bin);
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
  for (GdkEventType type : {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
    GdkEvent* event = gdk_event_new(type);
    event->button.window = GDK_WINDOW(g_object_ref(bin));
    event->button.send_event = TRUE;
    event->button.time = GDK_CURRENT_TIME;
    event->button.x = bin_x;
    event->button.y = bin_y;
    event->button.button = 1;
    gdk_event_set_device(event, pointer);
    gtk_main_do_event(event);
    gdk_event_free(event);
  }
  testing_support::drain_events();
}

TEST(Keyboard, SpaceOrEnterOnTheItemTicksItsBox) {
  RenamerWindow window{testing_support::window_speed_ups()};
  RenamerWindowTestAccess w{window};
  testing_support::TempDir dir;
  for (const char* name : {"a.png", "b.png", "c.png"}) testing_support::write_png(dir / name, 8, 8);
  window.show();
  w.load_and_wait(dir.path());
  w.icon_view().grab_focus();
  w.icon_view().set_cursor(Gtk::TreeModel::Path("1"), false);
  ASSERT_TRUE(w.icon_view().has_focus());

  using B = std::vector<bool>;
  struct Step {
    const char* what;
    guint keyval;
    guint modifiers;
    B includes;
  };
  const Step steps[] = {
      {"Space", GDK_KEY_space, 0, {true, false, true}},
      {"Enter", GDK_KEY_Return, 0, {true, true, true}},
      {"Space on the keypad", GDK_KEY_KP_Space, 0, {true, false, true}},
      {"Ctrl+Space selects, it does not tick",
       GDK_KEY_space,
       GDK_CONTROL_MASK,
       {true, false, true}},
      {"a letter does nothing", GDK_KEY_a, 0, {true, false, true}},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    press_key(window, s.keyval, s.modifiers);
    EXPECT_EQ(w.includes(), s.includes);
  }
  // The names follow: b.png is left out and the others number on.
  const std::vector<std::string> markups = w.markups();
  EXPECT_NE(markups[2].find("image_002.png"), std::string::npos) << markups[2];

  // Right from the item, the next item's box.
  press_key(window, GDK_KEY_Right);
  press_key(window, GDK_KEY_space);
  EXPECT_EQ(w.includes(), (B{true, false, false}));
}

// Where an item is in the view's grid.
struct Place {
  int row = -1;
  int column = -1;
  bool operator==(const Place& o) const { return row == o.row && column == o.column; }
};

std::ostream& operator<<(std::ostream& out, const Place& p) {
  return out << "(row " << p.row << ", column " << p.column << ")";
}

class ItemKeys : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int i = 0; i < 12; ++i)
      testing_support::write_png(dir / ("p" + std::to_string(10 + i) + ".png"), 40, 30);
    window.set_default_size(900, 700);  // several items in a row, several rows
    window.show();
    w.load_and_wait(dir.path());
    // The view can tell where its items are once it has laid them out, before it paints.
    ASSERT_TRUE(testing_support::run_until([this] {
      return w.icon_view().get_item_column(Gtk::TreePath("2")) == 2 &&
             w.icon_view().get_item_row(Gtk::TreePath("11")) > 1;
    })) << "the view never laid out its items in rows of three or more";
    while (place(columns).row == 0) ++columns;
    start = columns + 1;  // second row, second column: a neighbour on every side
  }
  void TearDown() override {
    w.stop_requested() = true;
    if (w.worker_thread().joinable()) w.worker_thread().join();
  }
  Place place(int item) {
    const Gtk::TreePath path(std::to_string(item));
    return {w.icon_view().get_item_row(path), w.icon_view().get_item_column(path)};
  }
  // The item the keyboard is on; -1 for none.
  int cursor() {
    Gtk::TreeModel::Path path;
    Gtk::CellRenderer* cell = nullptr;
    if (!w.icon_view().get_cursor(path, cell) || path.empty()) return -1;
    return path[0];
  }
  Place cursor_place() {
    const int item = cursor();
    return item < 0 ? Place{} : place(item);
  }
  Gdk::Rectangle thumbnail_cell(int item) {
    Gdk::Rectangle cell;
    w.icon_view().get_cell_rect(Gtk::TreePath(std::to_string(item)), w.thumb_renderer(), cell);
    return cell;
  }

  testing_support::TempDir dir;
  RenamerWindow window{testing_support::window_speed_ups()};
  RenamerWindowTestAccess w{window};
  int columns = 0;  // items in a row
  int start = 0;    // the item the tests start from
};

// Every arrow key moves from one item to its neighbour in the grid, never to another cell of
// the same item, however the keyboard came onto the item: by the keyboard, by a click on the
// thumbnail, on the check box or on the text.
TEST_F(ItemKeys, EachArrowMovesToTheNeighbouringItem) {
  const Place from = place(start);
  ASSERT_EQ(from, (Place{1, 1}));
  struct Move {
    guint key;
    Place to;
  };
  const Move moves[] = {
      {GDK_KEY_Down, {from.row + 1, from.column}},  {GDK_KEY_Up, {from.row, from.column}},
      {GDK_KEY_Up, {from.row - 1, from.column}},    {GDK_KEY_Down, {from.row, from.column}},
      {GDK_KEY_Right, {from.row, from.column + 1}}, {GDK_KEY_Left, {from.row, from.column}},
      {GDK_KEY_Left, {from.row, from.column - 1}},
  };
  const auto thumbnail_middle = [this] {
    const Gdk::Rectangle c = thumbnail_cell(start);
    return std::pair{c.get_x() + c.get_width() / 2, c.get_y() + c.get_height() / 2};
  };
  const auto cell_middle = [this](Gtk::CellRenderer& renderer) {
    Gdk::Rectangle c;
    w.icon_view().get_cell_rect(Gtk::TreePath(std::to_string(start)), renderer, c);
    return std::pair{c.get_x() + c.get_width() / 2, c.get_y() + c.get_height() / 2};
  };
  struct Arrival {
    const char* what;
    std::function<void()> arrive;
  };
  const Arrival arrivals[] = {
      {"by the keyboard",
       [&] {
         w.icon_view().grab_focus();
         w.icon_view().set_cursor(Gtk::TreePath(std::to_string(start - 1)), false);
         press_key(window, GDK_KEY_Right);
       }},
      {"by a click on the thumbnail",
       [&] {
         const auto [x, y] = thumbnail_middle();
         click(w.icon_view(), x, y);
       }},
      {"by a click on the text",
       [&] {
         const auto [x, y] = cell_middle(w.text_renderer());
         click(w.icon_view(), x, y);
       }},
      {"by a click on the check box (which ticks it)",
       [&] {
         const auto [x, y] = cell_middle(w.toggle_renderer());
         click(w.icon_view(), x, y);
       }},
  };
  for (const Arrival& a : arrivals) {
    SCOPED_TRACE(a.what);
    // From somewhere else, with the keyboard on another cell of another item.
    w.icon_view().grab_focus();
    w.icon_view().set_cursor(Gtk::TreePath("0"), w.text_renderer(), false);
    // The view tells where its cells are only once it has laid out its items after the last
    // tick, which it does before it paints.
    draw_widget(w.icon_view());
    a.arrive();
    ASSERT_TRUE(w.icon_view().has_focus());
    ASSERT_EQ(cursor(), start);
    for (const Move& m : moves) {
      SCOPED_TRACE(gdk_keyval_name(m.key));
      press_key(window, m.key);
      EXPECT_EQ(cursor_place(), m.to);
    }
    // Back on the start item: Space ticks that item's box and no other.
    press_key(window, GDK_KEY_Right);
    ASSERT_EQ(cursor(), start);
    const std::vector<bool> before = w.includes();
    press_key(window, GDK_KEY_space);
    std::vector<bool> after = w.includes();
    after[start] = !after[start];
    EXPECT_EQ(after, before);
  }
}

// The pixels of one frame's left side, half-way down, where the 2-pixel line lies.
struct FrameSide {
  Rgb outer, inner;  // the two pixels of the line
};

// The item the keyboard is on has its frame drawn in the theme's selection colour, clear
// against the grey of the other frames and against the view's background; the frames go back
// to grey when the view loses the focus.
TEST_F(ItemKeys, TheFocusedItemsFrameShowsInTheSelectionColour) {
  w.icon_view().grab_focus();
  w.icon_view().set_cursor(Gtk::TreePath(std::to_string(start - 1)), false);
  press_key(window, GDK_KEY_Right);  // the keyboard makes the focus visible
  ASSERT_EQ(cursor(), start);
  ASSERT_TRUE(window.get_focus_visible());

  auto context = w.icon_view().get_style_context();
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  const Gdk::RGBA bg = context->get_background_color(Gtk::STATE_FLAG_NORMAL);
  G_GNUC_END_IGNORE_DEPRECATIONS
  const bool dark = (bg.get_red() + bg.get_green() + bg.get_blue()) / 3 <= 0.5;
  const char* theme = std::getenv("GTK_THEME");
  ASSERT_EQ(dark, theme && std::string(theme).find(":dark") != std::string::npos);
  const int grey = dark ? 204 : 128;
  const Rgb background = rgb(bg);

  const auto side = [this](const Cairo::RefPtr<Cairo::ImageSurface>& surface, int item) {
    const Gdk::Rectangle c = thumbnail_cell(item);
    const int y = c.get_y() + c.get_height() / 2;
    return FrameSide{pixel(surface, c.get_x() + 1, y), pixel(surface, c.get_x() + 2, y)};
  };
  const auto shown = draw_widget(w.icon_view());
  for (int item : {start - 1, start + 1, 0}) {
    SCOPED_TRACE("item " + std::to_string(item));
    const FrameSide frame = side(shown, item);
    EXPECT_LE(distance(frame.outer, {grey, grey, grey}), 2) << show(frame.outer);
    EXPECT_LE(distance(frame.inner, {grey, grey, grey}), 2) << show(frame.inner);
  }
  const FrameSide focused = side(shown, start);
  for (const Rgb& c : {focused.outer, focused.inner}) {
    EXPECT_GE(distance(c, {grey, grey, grey}), 60)
        << "focus mark " << show(c) << " on grey " << grey;
    EXPECT_GE(distance(c, background), 60)
        << "focus mark " << show(c) << " on background " << show(background);
  }
  context->context_save();
  context->set_state(Gtk::STATE_FLAG_SELECTED);
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  const Rgb selection = rgb(context->get_background_color(Gtk::STATE_FLAG_SELECTED));
  G_GNUC_END_IGNORE_DEPRECATIONS
  context->context_restore();
  // The selection's hue (blue in Adwaita), standing out on the view as a focus mark must (3:1).
  const auto strongest = [](const Rgb& c) {
    return c.b >= std::max(c.r, c.g) ? 'b' : c.g >= c.r ? 'g' : 'r';
  };
  EXPECT_EQ(strongest(focused.inner), strongest(selection))
      << "focus mark " << show(focused.inner) << ", selection " << show(selection);
  EXPECT_GE(contrast(focused.inner, background), 3.0)
      << "focus mark " << show(focused.inner) << " on " << show(background);

  // Without the focus, the frame is grey like the others.
  w.open_button().grab_focus();
  const FrameSide unfocused = side(draw_widget(w.icon_view()), start);
  EXPECT_LE(distance(unfocused.inner, {grey, grey, grey}), 2) << show(unfocused.inner);

  // A selected item stands on the selection's colour: its mark stands clear of that too.
  w.sort_combo().set_active(row_for(SortMode::manual));  // items can be selected
  drain_events();
  draw_widget(w.icon_view());
  w.icon_view().grab_focus();
  w.icon_view().set_cursor(Gtk::TreePath(std::to_string(start - 1)), false);
  press_key(window, GDK_KEY_Right);
  ASSERT_EQ(cursor(), start);
  w.icon_view().select_path(Gtk::TreePath(std::to_string(start)));
  const auto selected_surface = draw_widget(w.icon_view());
  const FrameSide selected = side(selected_surface, start);
  const Gdk::Rectangle cell = thumbnail_cell(start);
  const Rgb under = pixel(selected_surface, cell.get_x() + 6, cell.get_y() + cell.get_height() / 2);
  EXPECT_GE(distance(under, background), 60) << "the selection is not drawn: " << show(under);
  EXPECT_GE(distance(selected.inner, {grey, grey, grey}), 60) << show(selected.inner);
  EXPECT_GE(distance(selected.inner, under), 60)
      << "focus mark " << show(selected.inner) << " on the selection " << show(under);
  EXPECT_GE(contrast(selected.inner, under), 2.5)
      << "focus mark " << show(selected.inner) << " on the selection " << show(under);
}

}  // namespace
