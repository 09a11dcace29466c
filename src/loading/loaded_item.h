#pragma once

#include <gdkmm/pixbuf.h>
#include <gtkmm/treepath.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "renaming/rename_types.h"

// One loaded file, or one thumbnail update, handed from the loading worker to the UI thread.
struct LoadedItem {
  std::string path;
  std::string filename;
  std::string extension;
  std::filesystem::file_time_type mtime{};
  Glib::RefPtr<Gdk::Pixbuf> thumbnail;
  int width = 0;
  int height = 0;
  std::uintmax_t file_size = 0;
  FileIdentity identity;  // the file the worker read, for the plan of a batch
  bool is_update = false;
  Gtk::TreePath row_path;
};
