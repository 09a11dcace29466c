#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>

// The extension of path's last component without its dot, upper-cased byte by byte
// ("scan.Jpeg" gives "JPEG"; empty when there is none).
std::string upper_extension(const std::filesystem::path& path);

// A time stamp of stat (st_mtim) on the file-system clock, exactly as
// std::filesystem::last_write_time gives it for the same file.
std::filesystem::file_time_type file_time_from(const std::timespec& stamp);

// A file-system time as nanoseconds since 1970-01-01 00:00:00 UTC on the system clock, moved
// across by the difference of the two clocks' readings fs_now and sys_now.
long long to_system_nanoseconds(std::filesystem::file_time_type time,
                                std::filesystem::file_time_type fs_now,
                                std::chrono::system_clock::time_point sys_now);

// The same, reading the file-system clock first and then the system clock, so the result
// never falls short of the true time.
long long to_system_nanoseconds(std::filesystem::file_time_type time);

// "500.0 B", "1.5 KB", "2.3 MB", "5120.0 GB": bytes scaled by 1024 up to GB, one decimal,
// written with the global locale.
std::string size_text(std::uintmax_t bytes);

// Local time of a system-clock nanosecond count as "%H:%M %d-%b-%Y" (14:05 03-Jan-2024),
// written with the global locale; the count is floored to whole seconds. Empty when the time
// cannot be broken down.
std::string date_text(long long system_nanoseconds);

// "JPG | 4000x3000 | 2.3 MB | 14:05 03-Jan-2024": extension, full pixel size, size text,
// date text.
std::string info_line(const std::string& extension, int width, int height, std::uintmax_t file_size,
                      long long system_nanoseconds);
