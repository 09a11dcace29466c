#include <gtest/gtest.h>
#include <gtkmm/application.h>

#include <cstring>

#include "support/window_test.h"

// Window tests need the toolkit initialised once per process, as the program's main does. With
// --item-view-speed-ups=none every window of the run is built with the item view's speed-ups
// off, so the same tests prove GTK's own ways show the same.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--item-view-speed-ups=none") == 0)
      testing_support::window_speed_ups() = ItemView::SpeedUps::none;
    else
      argv[kept++] = argv[i];
  }
  argc = kept;
  auto app = Gtk::Application::create(argc, argv, "org.quenbrell.Quenbrell.Tests",
                                      Gio::APPLICATION_NON_UNIQUE);
  return RUN_ALL_TESTS();
}
