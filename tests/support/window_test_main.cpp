#include <gtest/gtest.h>
#include <gtkmm/application.h>

// Window tests need the toolkit initialised once per process, as the program's main does.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  auto app = Gtk::Application::create(argc, argv, "org.quenbrell.Quenbrell.Tests",
                                      Gio::APPLICATION_NON_UNIQUE);
  return RUN_ALL_TESTS();
}
