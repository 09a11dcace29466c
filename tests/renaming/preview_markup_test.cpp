#include "renaming/preview_markup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/pango_text.h"

namespace {

using testing_support::pango_text;

TEST(PreviewMarkup, ExactFormatOfChangedAndUnchangedRows) {
  EXPECT_EQ(preview_markup("a.jpg", {"image_001.jpg", NameVerdict::renamed}, "JPEG 4x3"),
            "<span font='9'><span size='small' alpha='60%'>a.jpg</span>\n"
            "<span foreground='#3584e4' weight='bold'>image_001.jpg</span>"
            "\n<span size='x-small' alpha='70%'>JPEG 4x3</span></span>");
  EXPECT_EQ(preview_markup("a.jpg", {"a.jpg", NameVerdict::unchanged}, "JPEG 4x3"),
            "<span font='9'><span weight='bold'>a.jpg</span>"
            "\n<span size='x-small' alpha='70%'>JPEG 4x3</span></span>");
  // A row just appended has no values yet: empty bold name and empty info line.
  EXPECT_EQ(preview_markup("", {"", NameVerdict::unchanged}, ""),
            "<span font='9'><span weight='bold'></span>"
            "\n<span size='x-small' alpha='70%'></span></span>");
}

TEST(PreviewMarkup, StaysValidAndLiteralForAnyName) {
  struct Case {
    const char* what;
    std::string old_name;
    ProposedName proposed;
    std::string info;
    std::string shown;  // what Pango shows
  };
  const std::string fffd = "\xEF\xBF\xBD";
  const std::vector<Case> cases = {
      {"markup characters",
       "a&b<c>'\".jpg",
       {"x&<.jpg", NameVerdict::renamed},
       "i&<",
       "a&b<c>'\".jpg\nx&<.jpg\ni&<"},
      {"name not valid UTF-8",
       "bad\xFF\xFE.jpg",
       {"bad\xFF\xFE.jpg", NameVerdict::unchanged},
       "",
       "bad" + fffd + fffd + ".jpg\n"},
      {"new name not valid UTF-8",
       "bad\xFF.jpg",
       {"ok\xFF.jpg", NameVerdict::renamed},
       "",
       "bad" + fffd + ".jpg\nok" + fffd + ".jpg\n"},
      {"info line not valid UTF-8",
       "a.jpg",
       {"a.jpg", NameVerdict::unchanged},
       "x\xC3",
       "a.jpg\nx" + fffd},
      {"taken name marked",
       "a<.jpg",
       {"b&.jpg", NameVerdict::kept_taken},
       "",
       "a<.jpg\nb&.jpg (kept: name taken)\n"},
      {"repeated name marked",
       "a.jpg",
       {"b.jpg", NameVerdict::kept_duplicate},
       "",
       "a.jpg\nb.jpg (kept: duplicate name)\n"},
      {"invalid name marked",
       "a.jpg",
       {"/\xFF.jpg", NameVerdict::kept_invalid},
       "",
       "a.jpg\n/" + fffd + ".jpg (kept: invalid name)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string markup = preview_markup(c.old_name, c.proposed, c.info);
    EXPECT_EQ(pango_text(markup), c.shown) << markup;
  }
}

}  // namespace
