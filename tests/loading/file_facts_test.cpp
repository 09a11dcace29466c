/*
 * Checks the text shown for an image file's size, type and modification time, and the clock
 * conversion behind that time. Times travel as signed nanoseconds since 1970:
 * to_system_nanoseconds makes them from a file time, date_text prints them in local time, and
 * info_line joins that date with the other facts. Tests that print dates use the LocalTime
 * fixture, since their expected strings depend on the process-wide time zone and locale.
 */
#include "loading/file_facts.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <locale>
#include <string>

#include "support/test_files.h"

namespace fs = std::filesystem;

namespace {

// A long long, so that a product such as 1704101400 * kSecond, about 1.7e18, is worked out in 64
// bits.
constexpr long long kSecond = 1000000000LL;

TEST(SizeText, ScalesBy1024UpToGigabytes) {
  // Each unit starts exactly at its power of 1024: 1023 bytes stay in B and 1024 become 1.0 KB.
  // 2457600 / 1048576 is 2.34, shown as 2.3 MB.
  const std::pair<std::uintmax_t, const char*> cases[] = {
      {0, "0.0 B"},
      {500, "500.0 B"},
      {1023, "1023.0 B"},
      {1024, "1.0 KB"},
      {1536, "1.5 KB"},
      {1048575, "1024.0 KB"},  // one decimal rounds up while the unit stays KB
      {1048576, "1.0 MB"},
      {2457600, "2.3 MB"},
      {1073741824ULL, "1.0 GB"},
      {5ULL << 40, "5120.0 GB"},  // terabytes stay in GB
  };
  for (const auto& [bytes, text] : cases) {
    SCOPED_TRACE(std::to_string(bytes) + " bytes");
    EXPECT_EQ(size_text(bytes), text);
  }
}

TEST(UpperExtension, DotRemovedAndUpperCased) {
  // Only the part after the last dot counts, and a name whose sole dot comes first, such as .png,
  // has no extension.
  const std::pair<const char*, const char*> cases[] = {
      {"/x/photo.jpg", "JPG"}, {"/x/scan.Jpeg", "JPEG"}, {"/x/a.b.png", "PNG"},
      {"/x/.png", ""},         {"/x/noext", ""},         {"/x/pic.GiF", "GIF"},
  };
  for (const auto& [path, ext] : cases) {
    SCOPED_TRACE(path);
    EXPECT_EQ(upper_extension(path), ext);
  }
}

// Local time in a fixed zone and the classic locale, restored afterwards.
class LocalTime : public ::testing::Test {
 protected:
  // Setting the global locale returns the previous one, which TearDown puts back even when a test
  // fails.
  void SetUp() override { saved_locale = std::locale::global(std::locale::classic()); }
  void TearDown() override { std::locale::global(saved_locale); }
  void use_zone(const char* zone) { time_zone.use(zone); }

 private:
  // In force from construction, so tests that never call use_zone expect UTC times.
  testing_support::ScopedTimeZone time_zone{"UTC0"};
  std::locale saved_locale;
};

TEST_F(LocalTime, DateTextFormats) {
  struct Case {
    const char* zone;
    long long nanoseconds;
    const char* text;
  };
  const Case cases[] = {
      {"UTC0", 1704101400 * kSecond, "09:30 01-Jan-2024"},
      {"UTC0", 1704290700 * kSecond + 999999999, "14:05 03-Jan-2024"},
      {"EST5", 1704101400 * kSecond, "04:30 01-Jan-2024"},  // localtime, not UTC
      {"UTC0", 0, "00:00 01-Jan-1970"},
      {"UTC0", -315619200LL * kSecond, "00:00 01-Jan-1960"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.zone) + " " + std::to_string(c.nanoseconds));
    use_zone(c.zone);
    EXPECT_EQ(date_text(c.nanoseconds), c.text);
  }
}

// A time just after 23:59:59 on 30 Dec 1969 (the clock conversion adds a few nanoseconds)
// must not be shown as midnight: seconds are floored, not truncated toward zero.
TEST_F(LocalTime, PreEpochTimeJustPastASecondStaysInItsMinute) {
  // Truncating would give -86400 s, which is 00:00 on 31 December; flooring gives -86401 s, a
  // second earlier.
  EXPECT_EQ(date_text(-86401 * kSecond + 1500), "23:59 30-Dec-1969");
  EXPECT_EQ(date_text(-1), "23:59 31-Dec-1969");
}

TEST_F(LocalTime, InfoLineJoinsTheFacts) {
  EXPECT_EQ(info_line("JPG", 4000, 3000, 2457600, 1704290700 * kSecond),
            "JPG | 4000x3000 | 2.3 MB | 14:05 03-Jan-2024");
  EXPECT_EQ(info_line("PNG", 640, 480, 500, 1704101400 * kSecond),
            "PNG | 640x480 | 500.0 B | 09:30 01-Jan-2024");
}

TEST(SystemNanoseconds, MovesByTheDifferenceOfTheClocks) {
  const auto fs_now = fs::file_time_type::clock::now();
  const auto sys_now = std::chrono::system_clock::now();
  const long long now_ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>(sys_now.time_since_epoch()).count();
  // Passing both clock readings in makes the result exact: a file time equal to fs_now must map to
  // sys_now.
  EXPECT_EQ(to_system_nanoseconds(fs_now, fs_now, sys_now), now_ns);
  EXPECT_EQ(to_system_nanoseconds(fs_now - std::chrono::hours(24 * 365 * 60), fs_now, sys_now),
            now_ns - 24LL * 365 * 60 * 3600 * kSecond);
}

TEST(SystemNanoseconds, RealFileTimesAfterAndBefore1970) {
  testing_support::TempDir dir;
  const std::string path = dir / "a.png";
  testing_support::write_bytes(path, "x");
  for (long long seconds : {1704101400LL, 1LL, -86401LL, -315619200LL}) {
    SCOPED_TRACE(seconds);
    testing_support::set_mtime(path, seconds);
    const long long ns = to_system_nanoseconds(fs::last_write_time(path));
    // The two clock readings lie a moment apart; the result is never below the true time.
    EXPECT_GE(ns, seconds * kSecond);
    // A tenth of a second leaves room for a pause between the two readings.
    EXPECT_LT(ns, seconds * kSecond + kSecond / 10);
  }
}

}  // namespace
