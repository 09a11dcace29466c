// The stop/reload button keeps one width whichever label it shows, so the toolbar beside it
// stays still as loads start and end.

#include <gtkmm/cssprovider.h>
#include <gtkmm/label.h>
#include <gtkmm/stylecontext.h>

#include "support/window_test.h"

namespace {

struct Places {
  int button_width;
  int sort_combo_x;
};

// Where things are once the window has laid itself out and painted again: a change of style
// reaches the button a frame or two later, its width request then, and its width the frame
// after, so frames are painted until the request and the width have held for three.
Places places(RenamerWindowTestAccess& w) {
  Gtk::Button& button = w.stop_reload_button();
  int last_request = -2, last_width = -2, held = 0;
  for (int frame = 0; frame < 30 && held < 3; ++frame) {
    testing_support::drain_events();
    w.wait_for_view_painted();
    int request = 0, height = 0;
    button.get_size_request(request, height);
    const int width = button.get_allocated_width();
    held = request == last_request && width == last_width ? held + 1 : 0;
    last_request = request;
    last_width = width;
  }
  return {w.stop_reload_button().get_allocated_width(), w.sort_combo().get_allocation().get_x()};
}

TEST(SteadyButton, TheToolbarStaysStillAsTheButtonChangesItsLabel) {
  RenamerWindow window;
  RenamerWindowTestAccess w{window};
  window.show();
  testing_support::run_until([&] { return window.get_mapped(); });
  w.wait_for_view_painted();

  const Places reload = places(w);
  w.stop_reload_button().set_label("Stop Loading");
  window.queue_resize();
  const Places stop = places(w);
  EXPECT_EQ(stop.button_width, reload.button_width);
  EXPECT_EQ(stop.sort_combo_x, reload.sort_combo_x);

  // Both labels fit whole: the button is as wide as the wider needs, and no wider.
  auto* label = dynamic_cast<Gtk::Label*>(w.stop_reload_button().get_child());
  ASSERT_NE(label, nullptr);
  int min_width = 0, natural = 0;
  label->get_preferred_width(min_width, natural);
  EXPECT_GE(label->get_allocated_width(), natural);

  // A bigger font (a change of style) widens the button with its text.
  auto provider = Gtk::CssProvider::create();
  provider->load_from_data("button label { font-size: 20px; }");
  Gtk::StyleContext::add_provider_for_screen(window.get_screen(), provider,
                                             GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  window.queue_resize();
  const Places bigger = places(w);
  EXPECT_GT(bigger.button_width, stop.button_width);
  w.stop_reload_button().set_label("Reload Folder");
  window.queue_resize();
  EXPECT_EQ(places(w).button_width, bigger.button_width);
  Gtk::StyleContext::remove_provider_for_screen(window.get_screen(), provider);
}

}  // namespace
