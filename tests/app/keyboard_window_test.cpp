// The keyboard ticks an item's include box as the mouse does: Space or Enter on the item the
// keyboard is on, whichever of its cells has the focus.

#include <gdk/gdk.h>
#include <gdk/gdkkeysyms.h>
#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "support/window_test.h"

namespace {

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

}  // namespace
