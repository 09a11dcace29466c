/*
 * Checks chooser_start_folder against real paths in a temporary directory: the first of current,
 * pictures and home that exists as a folder is returned, and an empty string when none does.
 */
#include "app/chooser_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/test_files.h"

namespace {

TEST(ChooserStartFolder, CurrentThenPicturesThenHomeWhicheverIsAFolder) {
  testing_support::TempDir dir;
  const std::string current = dir / "current";
  const std::string pictures = dir / "Pictures";
  const std::string home = dir / "home";
  const std::string file = dir / "photo.jpg";
  const std::string gone = dir / "renamed-away";
  for (const std::string& folder : {current, pictures, home})
    std::filesystem::create_directory(folder);
  // This path exists but is no folder, so it must be passed over just like the one in gone, which
  // is never created.
  testing_support::write_bytes(file, "x");
  struct Case {
    std::string current, pictures, home, want;
  };
  // With {gone, file, home} the missing path and the plain file are both skipped, which leaves
  // home.
  const Case cases[] = {
      {current, pictures, home, current},
      {"", pictures, home, pictures},
      {gone, pictures, home, pictures},
      {file, pictures, home, pictures},
      {"", "", home, home},
      {"", gone, home, home},
      {gone, file, home, home},
      {current, "", "", current},
      {"", "", "", ""},
      {gone, gone, gone, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("current '" + c.current + "', pictures '" + c.pictures + "', home '" + c.home +
                 "'");
    EXPECT_EQ(chooser_start_folder(c.current, c.pictures, c.home), c.want);
  }
}

}  // namespace
