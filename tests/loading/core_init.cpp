// The loading core decodes images through gdkmm, whose wrappers need registering once per
// process; the application does it when it starts the toolkit, these tests do it here.
#include <gdkmm/wrap_init.h>
#include <glibmm/init.h>

namespace {
const bool images_ready = (Glib::init(), Gdk::wrap_init(), true);
}  // namespace
