#pragma once

#include <filesystem>
#include <string>
#include <unordered_set>
#include <vector>

// True when the extension of path's last component, lower-cased byte by byte, is exactly
// .jpg, .jpeg, .png, .gif or .bmp (a name whose only dot leads, such as ".png", has none).
bool has_image_extension(const std::filesystem::path& path);

// Puts paths into ascending natural order of their file-name components.
void sort_by_file_name(std::vector<std::filesystem::path>& paths);

// The entries of folder (one level, judged by name only) that have an image extension, each
// as folder joined with the entry's name, in natural order of the names. Never throws: an
// unreadable folder, or an error part-way, yields the entries found until then.
std::vector<std::filesystem::path> scan_image_files(const std::string& folder);

// What one listing of a folder found.
struct FolderScan {
  std::vector<std::filesystem::path> image_files;  // as scan_image_files gives them
  std::unordered_set<std::string> entry_names;     // the name of every entry, of any kind
};

// Lists folder once: its image files as scan_image_files does, and the names of all its
// entries (the names a rename must not take). Never throws, like scan_image_files.
FolderScan scan_folder(const std::string& folder);
