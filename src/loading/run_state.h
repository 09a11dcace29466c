#pragma once

#include <gtkmm/button.h>
#include <gtkmm/progressbar.h>

// Shows a run in progress: the progress bar at fraction (capped at 1) and "Stop Loading" on the
// stop/reload button, sensitive.
void show_run_in_progress(Gtk::ProgressBar& progress_bar, Gtk::Button& stop_reload_button,
                          double fraction);
