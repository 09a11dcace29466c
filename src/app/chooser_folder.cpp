/*
 * Picks the first of three candidate paths that names an existing folder.
 */
#include "app/chooser_folder.h"

#include <filesystem>
#include <system_error>

namespace {

bool is_folder(const std::string& path) {
  // With the error_code overload, a path that cannot be examined counts as no folder instead of
  // throwing.
  std::error_code ec;
  return !path.empty() && std::filesystem::is_directory(path, ec);
}

}  // namespace

std::string chooser_start_folder(const std::string& current, const std::string& pictures,
                                 const std::string& home) {
  for (const std::string* candidate : {&current, &pictures, &home})
    if (is_folder(*candidate)) return *candidate;
  return {};
}
