/*
 * Prepares what tests need on disk and in the process: temporary folders, generated pictures,
 * folder snapshots, a time zone and a thread with fewer capabilities. Pictures start in
 * make_pixbuf and are saved by gdk-pixbuf, and an orientation tag is added afterwards by rewriting
 * the finished file. Snapshots map names to content hashes, so folder_holds can compare a real
 * folder with the one renamed_contents predicts. The two classes undo their effect on destruction,
 * so their lifetime has to span the code that relies on it.
 */
#include "support/test_files.h"

#include <gdkmm/pixbuf.h>
#include <gdkmm/wrap_init.h>
#include <glibmm/init.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;

namespace testing_support {

TempDir::TempDir() {
  std::string templ = (fs::temp_directory_path() / "quenbrell-test-XXXXXX").string();
  // mkdtemp replaces the X's in place, so it needs the writable buffer, and templ holds the real
  // folder name afterwards.
  if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
  dir = templ;
}

TempDir::~TempDir() {
  // The error_code overloads keep filesystem errors from throwing out of the destructor.
  std::error_code ec;
  // Give write permission back to every folder so the removal can reach everything.
  for (auto it =
           fs::recursive_directory_iterator(dir, fs::directory_options::skip_permission_denied, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // The next increment descends into this folder, so its permissions must be back before then.
    if (it->is_directory(ec))
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(dir, ec);
}

namespace {

Glib::RefPtr<Gdk::Pixbuf> make_pixbuf(int width, int height, unsigned seed, bool noisy) {
  // Core tests have no Gtk::Main: wrapping a GdkPixbuf needs gdkmm's own types registered.
  static const bool glib_ready = (Glib::init(), Gdk::wrap_init(), true);
  (void)glib_ready;
  auto pixbuf = Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, false, 8, width, height);
  // The product wraps as unsigned arithmetic does, and a given seed repeats the same grain.
  std::minstd_rand rng(seed * 2654435761u + 1);
  guint8* pixels = pixbuf->get_pixels();
  // Rows may carry padding, so the next row is found by stride, not by width * 3.
  const int stride = pixbuf->get_rowstride();
  for (int y = 0; y < height; ++y) {
    guint8* row = pixels + static_cast<std::ptrdiff_t>(y) * stride;
    for (int x = 0; x < width; ++x) {
      // A smooth gradient that depends on the seed, with grain on top when asked.
      int r = (x * 255 / std::max(1, width - 1) + static_cast<int>(seed * 37)) & 0xff;
      // With height 3 and seed 1 the rows get 91, 218 and 90: the last is 255 + 91 = 346, wrapped
      // by the mask. The max avoids dividing by zero when the picture is one pixel high.
      int g = (y * 255 / std::max(1, height - 1) + static_cast<int>(seed * 91)) & 0xff;
      int b =
          ((x + y) * 127 / std::max(1, width + height - 2) + static_cast<int>(seed * 53)) & 0xff;
      if (noisy) {
        // The remainder is 0 to 40, so n runs from -20 to 20. One n serves all three channels, and
        // the clamps stop it from wrapping around a byte.
        const int n = static_cast<int>(rng() % 41) - 20;
        r = std::clamp(r + n, 0, 255);
        g = std::clamp(g + n, 0, 255);
        b = std::clamp(b + n, 0, 255);
      }
      row[x * 3 + 0] = static_cast<guint8>(r);
      row[x * 3 + 1] = static_cast<guint8>(g);
      row[x * 3 + 2] = static_cast<guint8>(b);
    }
  }
  return pixbuf;
}

}  // namespace

void write_png(const std::string& path, int width, int height, unsigned seed) {
  make_pixbuf(width, height, seed, false)->save(path, "png");
}

void write_jpeg(const std::string& path, int width, int height, unsigned seed, int quality) {
  make_pixbuf(width, height, seed, true)
      ->save(path, "jpeg", std::vector<Glib::ustring>{"quality"},
             std::vector<Glib::ustring>{std::to_string(quality)});
}

// Every pixel of the gradient is overwritten. Quarters round down: at width 10 the red corner
// covers x 0 and 1, the green one x 8 and 9, and a side under 4 pixels leaves no mark.
void write_marked_jpeg(const std::string& path, int width, int height) {
  auto pixbuf = make_pixbuf(width, height, 1, false);
  guint8* pixels = pixbuf->get_pixels();
  const int stride = pixbuf->get_rowstride();
  for (int y = 0; y < height; ++y) {
    guint8* row = pixels + static_cast<std::ptrdiff_t>(y) * stride;
    for (int x = 0; x < width; ++x) {
      guint8 rgb[3] = {128, 128, 128};
      if (y < height / 4 && x < width / 4) {
        rgb[0] = 230, rgb[1] = 20, rgb[2] = 20;
      } else if (y < height / 4 && x >= width - width / 4) {
        rgb[0] = 20, rgb[1] = 210, rgb[2] = 20;
      }
      std::copy(rgb, rgb + 3, row + x * 3);
    }
  }
  pixbuf->save(path, "jpeg", std::vector<Glib::ustring>{"quality"},
               std::vector<Glib::ustring>{"95"});
}

// The point must lie inside the image, as nothing checks it. JPEG shifts colours a little, so each
// mark accepts a range: the red written as 230, 20, 20 still counts while red stays above 180 and
// the others below 80.
Mark mark_at(const Glib::RefPtr<Gdk::Pixbuf>& image, int x, int y) {
  const guint8* p = image->get_pixels() + static_cast<std::ptrdiff_t>(y) * image->get_rowstride() +
                    x * image->get_n_channels();
  const int r = p[0], g = p[1], b = p[2];
  if (r > 180 && g < 80 && b < 80) return Mark::red;
  if (g > 160 && r < 80 && b < 80) return Mark::green;
  if (std::abs(r - 128) < 30 && std::abs(g - 128) < 30 && std::abs(b - 128) < 30) return Mark::grey;
  return Mark::other;
}

std::string exif_orientation_segment(int orientation, bool big_endian) {
  std::string tiff;
  const auto u16 = [&](unsigned v) {
    const char hi = static_cast<char>(v >> 8 & 0xff), lo = static_cast<char>(v & 0xff);
    tiff += big_endian ? std::string{hi, lo} : std::string{lo, hi};
  };
  const auto u32 = [&](unsigned v) {
    if (big_endian) {
      u16(v >> 16);
      u16(v & 0xffff);
    } else {
      u16(v & 0xffff);
      u16(v >> 16);
    }
  };
  tiff += big_endian ? "MM" : "II";
  u16(42);
  u32(8);  // the first IFD follows the header
  u16(2);  // two entries
  // Header, entry count, two 12-byte entries and the link to the next IFD add up to 38. TIFF
  // offsets count from the byte order mark, which is why tiff is built apart from the "Exif"
  // prefix.
  const unsigned make_at = 8 + 2 + 2 * 12 + 4;
  u16(0x010F);  // Make, ASCII, 5 bytes kept after the IFD
  u16(2);
  u32(5);
  u32(make_at);
  u16(0x0112);  // Orientation, one SHORT in the value field
  u16(3);
  u32(1);
  u16(static_cast<unsigned>(orientation));
  // The value field is four bytes wide and a SHORT fills the first two, so this pads the rest.
  u16(0);
  u32(0);  // no further IFD
  // The explicit length keeps the terminating zero, which the count of 5 above includes.
  tiff += std::string("Quen\0", 5);
  const std::string body = std::string("Exif\0\0", 6) + tiff;
  // The length counts its own two bytes but not the marker: 43 bytes of TIFF and 6 of prefix give
  // 51. It is stored high byte first whatever big_endian says.
  const std::size_t length = body.size() + 2;
  return std::string{'\xff', '\xe1', static_cast<char>(length >> 8),
                     static_cast<char>(length & 0xff)} +
         body;
}

void add_exif_orientation(const std::string& path, int orientation, bool big_endian) {
  // The whole file is in memory before write_bytes truncates it.
  const std::string jpeg = read_bytes(path);
  if (jpeg.size() < 2 || jpeg.compare(0, 2, "\xff\xd8") != 0)
    throw std::runtime_error(path + " is no JPEG");
  write_bytes(
      path, jpeg.substr(0, 2) + exif_orientation_segment(orientation, big_endian) + jpeg.substr(2));
}

void write_bytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out) throw std::runtime_error("cannot write " + path);
}

// A file that cannot be opened gives an empty string, as an empty file does.
std::string read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void set_mtime(const std::string& path, long long seconds) {
  struct timeval times[2];
  times[0].tv_sec = static_cast<time_t>(seconds);
  times[0].tv_usec = 0;
  // utimes sets the access time first and the modification time second; both get the same value.
  times[1] = times[0];
  if (utimes(path.c_str(), times) != 0) throw std::runtime_error("utimes failed on " + path);
}

FolderContents folder_contents(const std::string& dir) {
  FolderContents out;
  for (const auto& entry : fs::directory_iterator(dir)) {
    // Anything but a regular file keeps this starting value, so a subfolder counts by name alone.
    std::uint64_t h = 1469598103934665603ull;  // FNV-1a
    if (entry.is_regular_file()) {
      for (unsigned char c : read_bytes(entry.path().string())) {
        h ^= c;
        h *= 1099511628211ull;
      }
    }
    out[entry.path().filename().string()] = h;
  }
  return out;
}

std::vector<std::string> folder_names(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& [name, hash] : folder_contents(dir)) names.push_back(name);
  return names;
}

std::string join_names(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& n : names) out += (out.empty() ? "" : ", ") + n;
  return out;
}

std::string describe_contents(const FolderContents& contents) {
  std::string out;
  for (const auto& [name, hash] : contents)
    out += (out.empty() ? "" : ", ") + name + "#" + std::to_string(hash % 10000);
  return "[" + out + "]";
}

FolderContents renamed_contents(const FolderContents& before,
                                const std::map<std::string, std::string>& renamed,
                                const FolderContents& extra) {
  FolderContents expected = before;
  // All old names go before any new one is added, so chains and swaps work. With a to b and b to
  // c, erasing as it went would drop the new b. Contents come from before, whose at() throws if an
  // old name was not there.
  for (const auto& [from, to] : renamed) expected.erase(from);
  for (const auto& [from, to] : renamed) expected[to] = before.at(from);
  // insert leaves a name that is already present as it is.
  for (const auto& e : extra) expected.insert(e);
  return expected;
}

::testing::AssertionResult folder_holds(const std::string& dir, const FolderContents& expected) {
  // One snapshot serves both the comparison and the message.
  const FolderContents after = folder_contents(dir);
  if (after == expected) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "expected: " << describe_contents(expected)
                                       << "\nfound:    " << describe_contents(after);
}

ScopedTimeZone::ScopedTimeZone(const char* zone) {
  const char* tz = std::getenv("TZ");
  had_zone = tz != nullptr;
  // Copied because the setenv in use() may invalidate the pointer getenv returned.
  if (had_zone) saved_zone = tz;
  use(zone);
}

ScopedTimeZone::~ScopedTimeZone() {
  if (had_zone) {
    setenv("TZ", saved_zone.c_str(), 1);
  } else {
    // A TZ that was unset is removed again, since an empty value is not the same as none.
    unsetenv("TZ");
  }
  tzset();
}

void ScopedTimeZone::use(const char* zone) {
  setenv("TZ", zone, 1);
  tzset();
}

bool run_without_permission_override(const std::function<void()>& fn) {
  bool dropped = false;
  // The raw capset call changes only the calling thread, so the caller keeps its capabilities. An
  // exception leaving fn would end the process, as nothing catches it on this thread.
  std::thread worker([&] {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    // Version 3 splits the sets over two 32-bit words; both capabilities cleared here lie in the
    // first.
    __user_cap_data_struct data[2] = {};
    if (syscall(SYS_capget, &header, data) != 0) return;
    const unsigned mask = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);
    data[0].effective &= ~mask;
    if (syscall(SYS_capset, &header, data) != 0) return;
    // Set before fn runs, and read only after the join.
    dropped = true;
    fn();
  });
  worker.join();
  return dropped;
}

}  // namespace testing_support
