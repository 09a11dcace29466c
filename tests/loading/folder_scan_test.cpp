/*
 * Checks the folder scan against real temporary directories: which names count as images, what a
 * listing returns and in what order, and what happens when a folder cannot be read. Each listing
 * is reduced by names_of to bare file names, so it can be compared with a literal list whatever
 * the temporary path is. The test of a locked folder first proves that the system refuses the
 * read, since an empty result means something only then.
 */
#include "loading/folder_scan.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "support/test_files.h"

namespace fs = std::filesystem;
using testing_support::TempDir;

namespace {

TEST(HasImageExtension, OnlyTheFiveExtensionsInAnyCase) {
  // The last path component decides. A leading dot starts a hidden name, so ".png" has no
  // extension, "trailing." has just ".", and "photo.jpg " keeps its final space in the extension
  // and matches nothing.
  const std::pair<const char*, bool> cases[] = {
      {"photo.jpg", true},
      {"photo.JPG", true},
      {"scan.Jpeg", true},
      {"a.png", true},
      {"b.GIF", true},
      {"c.bmp", true},
      {"x.tar.png", true},
      {"photo.jpe", false},
      {"image.tiff", false},
      {"image.tif", false},
      {"pic.webp", false},
      {"draw.svg", false},
      {"archive.jpg.bak", false},
      {"noext", false},
      {".png", false},
      {"trailing.", false},
      {"jpg", false},
      {"photo.jpg ", false},
  };
  for (const auto& [name, expected] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(has_image_extension(fs::path("/some/folder") / name), expected);
  }
}

bool opendir_fails_with_eacces(const std::string& path) {
  DIR* d = opendir(path.c_str());
  if (d) {
    closedir(d);
    return false;
  }
  // errno is read right after the failed opendir, before another call can overwrite it; a failure
  // for another reason, such as a missing folder, gives false.
  return errno == EACCES;
}

std::vector<std::string> names_of(const std::vector<fs::path>& paths) {
  std::vector<std::string> out;
  for (const auto& p : paths) out.push_back(p.filename().string());
  return out;
}

TEST(ScanImageFiles, ListsImageNamesOfOneLevelInNaturalOrder) {
  TempDir dir;
  for (const char* name :
       {"img10.png", "img2.png", "photo.JPG", "scan.Jpeg", "photo.jpe", "image.tiff",
        "archive.jpg.bak", "README", ".png", "Zebra.gif", "img1.bmp"}) {
    testing_support::write_bytes(dir / name, "not decoded here");
  }
  // A directory with an image name is expected in the listing, because entries are picked by name
  // and not by kind; "sub" stays out for want of an extension, and its inner.png because the scan
  // does not descend.
  fs::create_directory(dir / "album.jpg");
  fs::create_directory(dir / "sub");
  testing_support::write_bytes(dir / "sub/inner.png", "x");

  const auto files = scan_image_files(dir.path());
  // Digit runs compare as numbers, so img2 comes before img10, while the capital Z sorts ahead of
  // the lower-case names.
  const std::vector<std::string> expected = {"Zebra.gif", "album.jpg", "img1.bmp", "img2.png",
                                             "img10.png", "photo.JPG", "scan.Jpeg"};
  EXPECT_EQ(names_of(files), expected)
      << "listed: " << testing_support::join_names(names_of(files));
  // names_of drops the directory part, so the parent of each path is checked separately.
  for (const auto& p : files) EXPECT_EQ(p.parent_path(), fs::path(dir.path())) << p;

  // The same listing keeps every entry's name, of any kind, one level only.
  const FolderScan scan = scan_folder(dir.path());
  EXPECT_EQ(names_of(scan.image_files), expected);
  // Sorted in a copy, so the check does not depend on the order in which entry_names holds them.
  std::vector<std::string> entries(scan.entry_names.begin(), scan.entry_names.end());
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(testing_support::join_names(entries),
            ".png, README, Zebra.gif, album.jpg, archive.jpg.bak, image.tiff, img1.bmp, "
            "img10.png, img2.png, photo.JPG, photo.jpe, scan.Jpeg, sub");
}

TEST(ScanImageFiles, UnreadableOrMissingFoldersGiveNothing) {
  TempDir dir;
  testing_support::write_bytes(dir / "file.png", "x");
  fs::create_directory(dir / "locked");
  testing_support::write_bytes(dir / "locked/a.png", "x");
  chmod((dir / "locked").c_str(), 0);

  EXPECT_TRUE(scan_image_files("").empty());
  EXPECT_TRUE(scan_image_files(dir / "missing").empty());
  EXPECT_TRUE(scan_image_files(dir / "file.png").empty());  // not a folder

  // Permissions stop root only without its override capabilities.
  bool denied = false;
  // Filled inside the call and checked after it, so that the denial is confirmed before the empty
  // list is judged.
  std::vector<fs::path> locked;
  const bool ran = testing_support::run_without_permission_override([&] {
    denied = opendir_fails_with_eacces(dir / "locked");
    locked = scan_image_files(dir / "locked");
  });
  ASSERT_TRUE(ran) << "the permission override capabilities could not be dropped";
  ASSERT_TRUE(denied) << "permissions do not stop this process from reading the folder";
  EXPECT_TRUE(locked.empty()) << "listed: " << testing_support::join_names(names_of(locked));
}

TEST(SortByFileName, ComparesNamesNotFullPaths) {
  // By full path /b/... would sort after /a/...; by name img2 goes first.
  std::vector<fs::path> paths = {"/a/img10.png", "/b/img2.png", "/c/img1.png"};
  sort_by_file_name(paths);
  EXPECT_EQ(paths, (std::vector<fs::path>{"/c/img1.png", "/b/img2.png", "/a/img10.png"}));
}

}  // namespace
