#include <glibmm/thread.h>
#include <gtkmm/application.h>

#include "app/renamer_window.h"

int main(int argc, char* argv[]) {
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  Glib::thread_init();
  G_GNUC_END_IGNORE_DEPRECATIONS
  auto app = Gtk::Application::create(argc, argv, QUENBRELL_APP_ID, Gio::APPLICATION_FLAGS_NONE);
  RenamerWindow window;
  return app->run(window);
}
