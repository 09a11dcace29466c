#include "loading/folder_scan.h"

#include <cctype>
#include <utility>

#include "ordering/natural_sort.h"
#include "ordering/safe_sort.h"

namespace fs = std::filesystem;

bool has_image_extension(const fs::path& path) {
  std::string ext = path.extension().string();
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == ".jpg" || ext == ".jpeg" || ext == ".png" || ext == ".gif" || ext == ".bmp";
}

void sort_by_file_name(std::vector<fs::path>& paths) {
  // Each name is taken out once rather than once per comparison.
  // The paths are copied, not moved, so a failure while sorting leaves the list whole.
  std::vector<std::pair<std::string, fs::path>> keyed;
  keyed.reserve(paths.size());
  for (const auto& p : paths) keyed.emplace_back(p.filename().string(), p);
  const NaturalSort natural;
  sort_safely(keyed.begin(), keyed.end(),
              [&natural](const auto& a, const auto& b) { return natural(a.first, b.first); });
  for (std::size_t i = 0; i < keyed.size(); ++i) paths[i] = std::move(keyed[i].second);
}

FolderScan scan_folder(const std::string& folder) {
  FolderScan scan;
  try {
    // Names only: no status call per entry, so a large folder lists quickly on the UI thread.
    for (fs::directory_iterator it(folder), end; it != end; ++it) {
      scan.entry_names.insert(it->path().filename().string());
      if (has_image_extension(it->path())) scan.image_files.push_back(it->path());
    }
  } catch (...) {
    // A missing or unreadable folder, or a failure while advancing: keep what was found.
  }
  try {
    sort_by_file_name(scan.image_files);
  } catch (...) {
    // Only an allocation failure can land here; the list is then left as it is.
  }
  return scan;
}

std::vector<fs::path> scan_image_files(const std::string& folder) {
  return scan_folder(folder).image_files;
}
