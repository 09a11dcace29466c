#include "loading/file_facts.h"

#include <cctype>
#include <ctime>
#include <iomanip>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

std::string upper_extension(const fs::path& path) {
  std::string ext = path.extension().string();
  if (!ext.empty() && ext.front() == '.') ext.erase(0, 1);
  for (char& c : ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return ext;
}

long long to_system_nanoseconds(fs::file_time_type time, fs::file_time_type fs_now,
                                std::chrono::system_clock::time_point sys_now) {
  using std::chrono::nanoseconds;
  const auto offset = std::chrono::duration_cast<nanoseconds>(time - fs_now);
  const auto since_epoch = std::chrono::duration_cast<nanoseconds>(sys_now.time_since_epoch());
  return static_cast<long long>((since_epoch + offset).count());
}

long long to_system_nanoseconds(fs::file_time_type time) {
  // The file-system clock is read first: the moment between the two readings then only
  // adds to the result, and flooring it to seconds cannot drop into the previous second.
  const auto fs_now = fs::file_time_type::clock::now();
  const auto sys_now = std::chrono::system_clock::now();
  return to_system_nanoseconds(time, fs_now, sys_now);
}

fs::file_time_type file_time_from(const std::timespec& stamp) {
  using fs_duration = fs::file_time_type::duration;
  // The two clocks differ by a whole number of seconds (their epochs); reading both once
  // and rounding gives that difference exactly.
  static const std::chrono::seconds epoch_offset = [] {
    const auto fs_now = fs::file_time_type::clock::now().time_since_epoch();
    const auto sys_now = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::round<std::chrono::seconds>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(fs_now) -
        std::chrono::duration_cast<std::chrono::nanoseconds>(sys_now));
  }();
  const auto since_epoch =
      std::chrono::seconds(stamp.tv_sec) + std::chrono::nanoseconds(stamp.tv_nsec);
  return fs::file_time_type(std::chrono::duration_cast<fs_duration>(since_epoch + epoch_offset));
}

std::string size_text(std::uintmax_t bytes) {
  static const char* const units[] = {"B", "KB", "MB", "GB"};
  double value = static_cast<double>(bytes);
  int unit = 0;
  while (value >= 1024.0 && unit < 3) {
    value *= 1.0 / 1024.0;
    ++unit;
  }
  std::ostringstream out;
  out << std::fixed << std::setprecision(1) << value << ' ' << units[unit];
  return out.str();
}

std::string date_text(long long system_nanoseconds) {
  constexpr long long kPerSecond = 1000000000LL;
  // Floor, not truncation toward zero: a time before 1970 that sits a few nanoseconds past a
  // whole second must not be shown one second (and so possibly one minute) later.
  long long seconds = system_nanoseconds / kPerSecond;
  if (system_nanoseconds % kPerSecond < 0) --seconds;
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm local{};
  if (!localtime_r(&t, &local)) return {};
  std::ostringstream out;
  out << std::put_time(&local, "%H:%M %d-%b-%Y");
  return out.str();
}

std::string info_line(const std::string& extension, int width, int height, std::uintmax_t file_size,
                      long long system_nanoseconds) {
  std::ostringstream out;
  // The pixel size is written without the stream's locale, so no digit grouping creeps in.
  out << extension << " | " << std::to_string(width) << 'x' << std::to_string(height) << " | "
      << size_text(file_size) << " | " << date_text(system_nanoseconds);
  return out.str();
}
