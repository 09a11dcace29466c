#include "app/locale_folder.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/test_files.h"

namespace {

TEST(LocaleFolder, IsFoundBesideTheProgramWhereverItIsInstalled) {
  testing_support::TempDir prefix;
  std::filesystem::create_directories(prefix / "bin");
  const std::string program = prefix / "bin/quenbrell";
  const std::string configured = "/usr/local/share/locale";

  // Not installed there (a build tree): the configured folder.
  EXPECT_EQ(locale_folder(program, "../share/locale", configured), configured);
  std::filesystem::create_directories(prefix / "share/locale");
  EXPECT_EQ(locale_folder(program, "../share/locale", configured),
            std::filesystem::path(prefix / "share/locale").lexically_normal().string());
  // No program path (no /proc) or no relative place: the configured folder.
  EXPECT_EQ(locale_folder("", "../share/locale", configured), configured);
  EXPECT_EQ(locale_folder(program, "", configured), configured);
}

}  // namespace
