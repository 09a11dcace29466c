/*
 * Checks which folder a dropped URI leads to, or that the drop is refused, against a real folder
 * tree made anew for each test. The table of single URIs runs as one test per row, with
 * placeholders filled in once the temporary folder is known. Two further tests cover lists of URIs
 * and a folder whose permissions bar the way.
 */
#include "app/uri_folder.h"

#include <glibmm/convert.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "support/test_files.h"

namespace fs = std::filesystem;
using testing_support::TempDir;

namespace {

// "{dir}" and "{uri}" in a case stand for the test folder as a path and as a file URI.
std::string expand(std::string text, const std::string& dir, const std::string& uri) {
  for (const auto& [key, value] :
       {std::pair<std::string, std::string>{"{dir}", dir}, {"{uri}", uri}}) {
    // The search goes on behind the inserted value, so a path that itself contained the key could
    // not make this loop endless.
    for (auto at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
      text.replace(at, key.size(), value);
  }
  return text;
}

// The quotes keep an empty path apart from a refusal in the messages.
std::string shown(const std::optional<std::string>& folder) {
  return folder ? "\"" + *folder + "\"" : "refused";
}

// A folder tree with the kinds of names a drop can carry.
class DropFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(tmp / "album");
    testing_support::write_jpeg(tmp / "album/photo.jpg", 8, 6);
    fs::create_directory(tmp / "other");
    testing_support::write_png(tmp / "other/scan.png", 8, 6);
    // An escape such as \x89 takes in every hex digit that follows; here the next character is a
    // "t" or a blank, so each ends where it should.
    fs::create_directory(tmp / "\xC3\x89t\xC3\xA9 2023");  // "Été 2023"
    testing_support::write_jpeg(tmp / "\xC3\x89t\xC3\xA9 2023/caf\xC3\xA9 noir.jpg", 8, 6);
    // A relative link target is read from the link's own folder, so this one leads to the album
    // beside it.
    fs::create_directory_symlink("album", tmp / "link");
    fs::create_symlink("nowhere.jpg", tmp / "album/broken.jpg");
    // Two links that point at each other: looking one up fails with ELOOP, which is a different
    // error from a missing name.
    fs::create_symlink("loop-b", tmp / "loop-a");
    fs::create_symlink("loop-a", tmp / "loop-b");
    uri = Glib::filename_to_uri(tmp.path());
  }

  // Needs uri, which SetUp fills in, so it works only inside a running test.
  std::string x(const std::string& text) const { return expand(text, tmp.path(), uri); }

  TempDir tmp;
  std::string uri;
};

// The texts are plain pointers with placeholders, because the table is built before any temporary
// folder exists. The label becomes part of the test's name, so it must be unique and hold only
// letters and digits.
struct UriCase {
  const char* label;
  const char* uri;
  std::optional<const char*> folder;  // nullopt: the drop is refused
};

// GoogleTest finds this by the argument's type and uses it to show a failing case; without it the
// raw bytes of the struct would be printed.
void PrintTo(const UriCase& c, std::ostream* out) { *out << c.label << " (" << c.uri << ")"; }

// The expected folder is the path as dropped, with escapes decoded but links not resolved:
// "{uri}/link/photo.jpg" gives "{dir}/link", not "{dir}/album".
const UriCase uri_cases[] = {
    {"Folder", "{uri}/album", "{dir}/album"},
    {"FolderTrailingSlashStays", "{uri}/album/", "{dir}/album/"},
    {"FileGivesItsFolder", "{uri}/album/photo.jpg", "{dir}/album"},
    {"MissingNameGivesItsParent", "{uri}/album/gone.jpg", "{dir}/album"},
    {"MissingFolderOnTheWayGivesParent", "{uri}/nowhere/gone.jpg", "{dir}/nowhere"},
    {"DanglingLinkGivesItsFolder", "{uri}/album/broken.jpg", "{dir}/album"},
    {"LinkToFolderKeepsLinkPath", "{uri}/link", "{dir}/link"},
    {"FileThroughLinkKeepsLinkPath", "{uri}/link/photo.jpg", "{dir}/link"},
    // A missing name takes the same road as a file; a test writes nothing into /.
    {"NameInRootGivesRoot", "file:///quenbrell-dropped-name.jpg", "/"},
    {"RootItself", "file:///", "/"},
    {"EscapedBlanksAndNonAscii", "{uri}/%C3%89t%C3%A9%202023/caf%C3%A9%20noir.jpg",
     "{dir}/\xC3\x89t\xC3\xA9 2023"},
    {"EscapedFolderItself", "{uri}/%C3%89t%C3%A9%202023", "{dir}/\xC3\x89t\xC3\xA9 2023"},
    {"LocalhostPartRemoved", "file://localhost{dir}/album/photo.jpg", "{dir}/album"},
    {"LinkLoopIsRefused", "{uri}/loop-a", std::nullopt},
    {"HttpUriIsRefused", "http://example.org/photos/a.jpg", std::nullopt},
    {"SftpUriIsRefused", "sftp://host{dir}/album", std::nullopt},
    {"TextIsRefused", "holiday photos", std::nullopt},
    {"BarePathIsRefused", "{dir}/album", std::nullopt},
    {"RelativeFileUriIsRefused", "file:album/photo.jpg", std::nullopt},
    {"EscapedNulIsRefused", "{uri}/album%00/photo.jpg", std::nullopt},
    {"EmptyUriIsRefused", "", std::nullopt},
};

class UriToFolder : public DropFolder, public ::testing::WithParamInterface<UriCase> {};

TEST_P(UriToFolder, FirstUriGivesFolder) {
  const UriCase& c = GetParam();
  const std::string dropped = x(c.uri);
  std::optional<std::string> expected;
  if (c.folder) expected = x(*c.folder);
  const auto folder = folder_for_dropped_uri(dropped);
  EXPECT_EQ(folder, expected) << "dropped " << dropped << "\n   got " << shown(folder)
                              << "\nwanted " << shown(expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, UriToFolder, ::testing::ValuesIn(uri_cases),
                         [](const auto& param_info) {
                           return std::string(param_info.param.label);
                         });

TEST_F(DropFolder, FirstUriOfListDecides) {
  struct ListCase {
    const char* label;
    std::vector<std::string> uris;
    std::optional<std::string> folder;
  };
  // The last two rows show that the first URI alone counts: a bad one is not passed over for a
  // good one after it, and a bad one later does no harm.
  const ListCase cases[] = {
      {"empty list", {}, std::nullopt},
      {"several files of one folder",
       {x("{uri}/album/photo.jpg"), x("{uri}/album/broken.jpg")},
       x("{dir}/album")},
      {"folder first, then a file",
       {x("{uri}/other"), x("{uri}/album/photo.jpg")},
       x("{dir}/other")},
      {"file first, then a folder",
       {x("{uri}/album/photo.jpg"), x("{uri}/other")},
       x("{dir}/album")},
      {"bad first, good after", {"http://example.org/a.jpg", x("{uri}/album")}, std::nullopt},
      {"good first, bad after", {x("{uri}/other/scan.png"), "not a uri"}, x("{dir}/other")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const auto folder = folder_for_dropped_uris(c.uris);
    // A mismatch does not end the loop, so the remaining cases still run; the trace above names
    // the one at fault.
    EXPECT_EQ(folder, c.folder) << "got " << shown(folder) << ", wanted " << shown(c.folder);
  }
}

TEST_F(DropFolder, NameBehindUnsearchableFolderIsRefused) {
  fs::create_directories(tmp / "locked/inner");
  testing_support::write_png(tmp / "locked/inner/a.png", 4, 4);
  // Comes after the files are made, since nothing can be created below a folder without search
  // permission.
  ASSERT_EQ(chmod((tmp / "locked").c_str(), 0), 0);

  bool denied = false;
  std::optional<std::string> inner, inner_file, locked;
  // The lookups run where the process cannot override permissions, as root otherwise could. Their
  // results are kept and compared afterwards, once it is known that the run counts.
  const bool ran = testing_support::run_without_permission_override([&] {
    struct stat st;
    // A direct stat proves that the permissions really bar the way, independent of the code under
    // test.
    denied = stat((tmp / "locked/inner").c_str(), &st) != 0 && errno == EACCES;
    inner = folder_for_dropped_uri(x("{uri}/locked/inner"));
    inner_file = folder_for_dropped_uri(x("{uri}/locked/inner/a.png"));
    locked = folder_for_dropped_uri(x("{uri}/locked"));
  });
  // Without that proof the expectations below would mean nothing, so the test is skipped, not
  // failed.
  if (!ran || !denied) GTEST_SKIP() << "permissions do not stop status() for this process";

  EXPECT_EQ(inner, std::nullopt) << "got " << shown(inner);
  EXPECT_EQ(inner_file, std::nullopt) << "got " << shown(inner_file);
  // The locked folder itself can still be looked at, so it is the folder to load.
  EXPECT_EQ(locked, x("{dir}/locked")) << "got " << shown(locked);
}

}  // namespace
