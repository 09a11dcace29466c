/*
 * Runs a table of names, proposals and facts lines through item_reading and compares both strings
 * it returns. The name expected is the old one in each case, even where a rename is proposed. The
 * description puts the proposal, or the reason the file keeps its name, on a line above the facts
 * line, and is the facts line alone where nothing changes.
 */
#include "renaming/item_reading.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// What a screen reader reads of an item: the name as shown, then the proposal where it differs
// and the facts line, as plain text whatever the bytes.
TEST(ItemReading, NamesTheFileAndSaysWhatTheRenameWouldDo) {
  struct Case {
    const char* what;
    std::string old_name;
    ProposedName proposed;
    std::string info;
    std::string name;
    std::string description;
  };
  // U+FFFD, the replacement character, in UTF-8. One is expected for each invalid byte:
  // "bad\xFF.jpg" reads as "bad", this character and ".jpg". A lead byte with nothing after it, as
  // in "x\xC3", gives one too.
  const std::string fffd = "\xEF\xBF\xBD";
  const std::vector<Case> cases = {
      {"renamed",
       "a.jpg",
       {"image_001.jpg", NameVerdict::renamed},
       "JPEG 4x3",
       "a.jpg",
       "New name: image_001.jpg\nJPEG 4x3"},
      {"unchanged or left out",
       "a.jpg",
       {"a.jpg", NameVerdict::unchanged},
       "JPEG 4x3",
       "a.jpg",
       "JPEG 4x3"},
      {"name taken",
       "a.jpg",
       {"b.jpg", NameVerdict::kept_taken},
       "i",
       "a.jpg",
       "Kept: b.jpg (name taken)\ni"},
      {"duplicate",
       "a.jpg",
       {"x.jpg", NameVerdict::kept_duplicate},
       "i",
       "a.jpg",
       "Kept: x.jpg (duplicate name)\ni"},
      {"invalid",
       "a.jpg",
       {"x/y.jpg", NameVerdict::kept_invalid},
       "i",
       "a.jpg",
       "Kept: x/y.jpg (invalid name)\ni"},
      {"markup characters stay plain",
       "a&b<c>.jpg",
       {"%1 & <b>.jpg", NameVerdict::renamed},
       "i&<",
       "a&b<c>.jpg",
       "New name: %1 & <b>.jpg\ni&<"},
      {"names not UTF-8",
       "bad\xFF.jpg",
       {"ok\xFE.jpg", NameVerdict::renamed},
       "x\xC3",
       "bad" + fffd + ".jpg",
       "New name: ok" + fffd + ".jpg\nx" + fffd},
      {"a row just appended", "", {"", NameVerdict::unchanged}, "", "", ""},
  };
  for (const Case& c : cases) {
    // Names the case in a failure, as both expectations are shared by the whole table.
    SCOPED_TRACE(c.what);
    const ItemReading reading = item_reading(c.old_name, c.proposed, c.info);
    EXPECT_EQ(reading.name, c.name);
    EXPECT_EQ(reading.description, c.description);
  }
}

}  // namespace
