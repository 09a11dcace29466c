#pragma once

#include <gdkmm/pixbuf.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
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
// The corners of a marked picture: red at the stored top-left, green at the stored top-right,
// grey elsewhere.
enum class Mark { red, green, grey, other };
// Writes a JPEG of the given size whose stored picture carries the two marked corners, each a
// quarter of the width and of the height.
void write_marked_jpeg(const std::string& path, int width, int height);
// The mark nearest to the colour at (x, y) of a decoded image.
Mark mark_at(const Glib::RefPtr<Gdk::Pixbuf>& image, int x, int y);
// Inserts an APP1 "Exif" segment right after the start marker of the JPEG file at path, whose
// first IFD holds a Make tag and then the Orientation tag with the given value, in big- or
// little-endian TIFF order.
void add_exif_orientation(const std::string& path, int orientation, bool big_endian = true);
// The APP1 "Exif" segment (marker and length included) that add_exif_orientation inserts.
std::string exif_orientation_segment(int orientation, bool big_endian);
// Writes raw bytes (for broken images and plain files).
void write_bytes(const std::string& path, const std::string& bytes);
// Reads a whole file.
std::string read_bytes(const std::string& path);
// Sets a file's modification time, in seconds since the epoch (may be negative).
void set_mtime(const std::string& path, long long seconds);

// Names in a folder (one level) mapped to a hash of each file's content.
using FolderContents = std::map<std::string, std::uint64_t>;
FolderContents folder_contents(const std::string& dir);
// "[a.jpg#1234, b.jpg#77]": names with a short tag of their content, for failure messages.
std::string describe_contents(const FolderContents& contents);
// What a folder that held before holds once renamed (old name -> new name) has been done,
// with extra files added.
FolderContents renamed_contents(const FolderContents& before,
                                const std::map<std::string, std::string>& renamed,
                                const FolderContents& extra = {});
// Succeeds when dir holds exactly expected (names and contents); the failure lists both.
::testing::AssertionResult folder_holds(const std::string& dir, const FolderContents& expected);
// Names in a folder, sorted, for readable failure messages.
std::vector<std::string> folder_names(const std::string& dir);
// "a.jpg, b.jpg" from a list of names.
std::string join_names(const std::vector<std::string>& names);

// Sets the local time zone (TZ) for its lifetime; the setting from before comes back after.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* zone);
  ~ScopedTimeZone();
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;
  // Switches to another zone; the setting from before the guard still comes back.
  void use(const char* zone);

 private:
  bool had_zone = false;
  std::string saved_zone;
};

// Runs fn on a thread that has given up the capabilities that let root pass permission
// checks (capabilities are per thread), so a folder without permissions stops even root;
// returns false, without running fn, when they could not be dropped.
bool run_without_permission_override(const std::function<void()>& fn);

}  // namespace testing_support
