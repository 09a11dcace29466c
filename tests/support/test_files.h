#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace testing_support {

// A fresh folder under the system's temporary directory, removed with everything in it
// (read-only subfolders included) when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return dir; }
  // Full path of a name inside the folder.
  std::string operator/(const std::string& name) const { return dir + "/" + name; }

 private:
  std::string dir;
};

// Writes a PNG of the given size whose pixels follow seed (distinct seeds give distinct files).
void write_png(const std::string& path, int width, int height, unsigned seed = 1);
// Writes a JPEG of the given size with photo-like noisy content following seed.
void write_jpeg(const std::string& path, int width, int height, unsigned seed = 1,
                int quality = 85);
// Writes raw bytes (for broken images and plain files).
void write_bytes(const std::string& path, const std::string& bytes);
// Reads a whole file.
std::string read_bytes(const std::string& path);
// Sets a file's modification time, in seconds since the epoch (may be negative).
void set_mtime(const std::string& path, long long seconds);

// Names in a folder (one level) mapped to a hash of each file's content.
std::map<std::string, std::uint64_t> folder_contents(const std::string& dir);
// Names in a folder, sorted, for readable failure messages.
std::vector<std::string> folder_names(const std::string& dir);
// "a.jpg, b.jpg" from a list of names.
std::string join_names(const std::vector<std::string>& names);

}  // namespace testing_support
