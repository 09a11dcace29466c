#include <glib/gi18n.h>
#include <glibmm/thread.h>
#include <gtkmm/application.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "app/locale_folder.h"
#include "app/renamer_window.h"

int main(int argc, char* argv[]) {
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  Glib::thread_init();
  G_GNUC_END_IGNORE_DEPRECATIONS
  // The texts' translations come from the locale folder of the prefix the program is installed
  // in, in UTF-8 whatever the locale's character set (widgets and markup take UTF-8 only). The
  // toolkit sets the locale from the environment when it starts.
  std::error_code no_proc;  // then the configured folder it is
  const std::string program = std::filesystem::read_symlink("/proc/self/exe", no_proc).string();
  bindtextdomain(
      GETTEXT_PACKAGE,
      locale_folder(program, QUENBRELL_LOCALEDIR_FROM_PROGRAM, QUENBRELL_LOCALEDIR).c_str());
  bind_textdomain_codeset(GETTEXT_PACKAGE, "UTF-8");
  textdomain(GETTEXT_PACKAGE);
  auto app = Gtk::Application::create(argc, argv, QUENBRELL_APP_ID, Gio::APPLICATION_FLAGS_NONE);
  RenamerWindow window;
  return app->run(window);
}
