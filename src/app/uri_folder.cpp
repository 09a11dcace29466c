#include "app/uri_folder.h"

#include <glibmm/convert.h>

#include <filesystem>
#include <system_error>

std::optional<std::string> folder_for_dropped_uri(const std::string& uri) {
  try {
    // Throws for anything that is not a file URI (http://..., plain text, bad escapes).
    const std::string name = Glib::filename_from_uri(uri);
    std::error_code error;
    const auto status = std::filesystem::status(name, error);
    if (status.type() == std::filesystem::file_type::directory) return name;
    // A missing name is no error here: the load of its parent copes with a missing folder.
    // Any other failure (a folder on the way that may not be searched, a link loop) leaves
    // the name's nature unknown, and guessing a folder to load from it would be wrong.
    if (status.type() != std::filesystem::file_type::not_found && error) return std::nullopt;
    return std::filesystem::path(name).parent_path().native();
  } catch (...) {
    return std::nullopt;
  }
}

std::optional<std::string> folder_for_dropped_uris(const std::vector<std::string>& uris) {
  if (uris.empty()) return std::nullopt;
  return folder_for_dropped_uri(uris.front());
}
