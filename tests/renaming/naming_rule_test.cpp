/*
 * Checks how new names are proposed for a list of rows, from the single rule up to the whole list.
 * NamingRule turns one old name at a time into a proposal. propose_names returns a proposal and a
 * verdict for each row, weighing the rows against each other and, when it is given one, against
 * the set of names in the folder. The verdict tables share expect_verdicts, which compares row by
 * row. The last test holds name_extension to what the standard path class returns.
 */
#include "renaming/naming_rule.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unordered_set>
#include <vector>

#include "app/combo_rows.h"

namespace {

// Sets only what numbering reads; the find and replace texts keep their defaults.
NamingInputs numbering(const std::string& pattern, int start) {
  NamingInputs in;
  in.mode = NamingMode::numbering;
  in.pattern = pattern;
  in.start = start;
  return in;
}

// The counterpart for the other mode. Both texts may be empty: an empty find changes nothing,
// while an empty replace deletes what was found.
NamingInputs find_replace(const std::string& find, const std::string& replace) {
  NamingInputs in;
  in.mode = NamingMode::find_replace;
  in.find_text = find;
  in.replace_text = replace;
  return in;
}

// One pass of the rule over a list. The order of rows matters, since numbers are handed out in it,
// and expected holds one name for each row, also for a row that is left out. A row written without
// a flag takes part.
struct RuleCase {
  const char* what;
  NamingInputs inputs;
  std::vector<NamingRow> rows;
  std::vector<std::string> expected;
};

// Makes one string of a whole pass, so that a single comparison covers every row and a failure
// prints both lists in full: {"a.jpg", "b.jpg"} gives "a.jpg | b.jpg".
std::string joined(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& n : names) out += (out.empty() ? "" : " | ") + n;
  return out;
}

TEST(NamingRule, ProposesNamesRowByRow) {
  // The number field runs from the first # to the last, and its length is the least number of
  // digits: in "a#b#c" it is "#b#", three characters, so 1 is written 001 and the name is a001c.
  // In "x_#" it is one character, and 10 after 9 is written whole. The last two cases fill in the
  // fields of both modes, so that either mode, if wrongly taken, would change a.jpg.
  const std::vector<RuleCase> cases = {
      {"three digits, extension case kept",
       numbering("image_###", 1),
       {{"a.jpg"}, {"b.PNG"}, {"c.jpg"}},
       {"image_001.jpg", "image_002.PNG", "image_003.jpg"}},
      {"excluded row takes no number",
       numbering("image_###", 1),
       {{"a.jpg"}, {"b.PNG", false}, {"c.jpg"}},
       {"image_001.jpg", "b.PNG", "image_002.jpg"}},
      {"padding never cuts",
       numbering("x_#", 9),
       {{"a.jpg"}, {"b.jpg"}, {"c.jpg"}},
       {"x_9.jpg", "x_10.jpg", "x_11.jpg"}},
      {"first to last # is one field", numbering("a#b#c", 1), {{"p.jpg"}}, {"a001c.jpg"}},
      {"no # appends _ and an unpadded number",
       numbering("trip", 1),
       {{"a.jpg"}, {"b.jpg"}},
       {"trip_1.jpg", "trip_2.jpg"}},
      {"start at zero", numbering("image_###", 0), {{"a.jpg"}}, {"image_000.jpg"}},
      {"largest start is used whole", numbering("n#", 100000), {{"a.jpg"}}, {"n100000.jpg"}},
      {"empty pattern changes nothing",
       numbering("", 1),
       {{"a.jpg"}, {"b.jpg"}},
       {"a.jpg", "b.jpg"}},
      {"extension always appended", numbering("photo#.jpg", 1), {{"a.jpg"}}, {"photo1.jpg.jpg"}},
      {"upper-case extension kept", numbering("image_###", 1), {{"IMG_7.JPG"}}, {"image_001.JPG"}},
      {"only last dot starts the extension", numbering("p#", 1), {{"a.tar.gz.png"}}, {"p1.png"}},
      {"leading dot is no extension", numbering("p#", 1), {{".png"}, {"noext"}}, {"p1", "p2"}},
      {"name already right stays",
       numbering("image_###", 1),
       {{"image_001.jpg"}, {"z.jpg"}},
       {"image_001.jpg", "image_002.jpg"}},
      {"find in extension", find_replace("jpg", "png"), {{"a.jpg"}}, {"a.png"}},
      {"first occurrence only", find_replace("_", "-"), {{"a_b_c.jpg"}}, {"a-b_c.jpg"}},
      {"case-sensitive", find_replace("IMG", "x"), {{"img_1.jpg"}}, {"img_1.jpg"}},
      {"multi-byte find replaced whole",
       find_replace("\xC3\xA9t\xC3\xA9", "summer"),
       {{"caf\xC3\xA9_\xC3\xA9t\xC3\xA9.jpg"}},
       {"caf\xC3\xA9_summer.jpg"}},
      {"multi-byte replace text",
       find_replace("x", "\xE6\x97\xA5\xE6\x9C\xAC"),
       {{"ax.png"}},
       {"a\xE6\x97\xA5\xE6\x9C\xAC.png"}},
      {"empty find changes nothing", find_replace("", "z"), {{"a.jpg"}}, {"a.jpg"}},
      {"empty replace deletes", find_replace("_copy", ""), {{"a_copy.jpg"}}, {"a.jpg"}},
      {"excluded row not replaced", find_replace("a", "b"), {{"a.jpg", false}}, {"a.jpg"}},
      {"no active mode changes nothing",
       NamingInputs{naming_mode_for_row(-1), "image_###", 1, "a", "b"},
       {{"a.jpg"}},
       {"a.jpg"}},
      {"unknown mode changes nothing",
       NamingInputs{naming_mode_for_row(2), "image_###", 1, "a", "b"},
       {{"a.jpg"}},
       {"a.jpg"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh rule for each case: the object carries the next number from one propose call to the
    // next, so a shared one would start the second case where the first ended.
    NamingRule rule(c.inputs);
    std::vector<std::string> got;
    // Excluded rows are passed as well, since the rule itself must give back their name and hold
    // the number: with b.PNG left out, c.jpg gets 002 and not 003.
    for (const auto& row : c.rows) got.push_back(rule.propose(row.old_name, row.include));
    EXPECT_EQ(joined(got), joined(c.expected));
  }
}

// A pass is only right if the list shows every conflict the batch would refuse.
struct VerdictCase {
  const char* what;
  NamingInputs inputs;
  std::vector<NamingRow> rows;
  // One verdict for each row, in the order of rows.
  std::vector<NameVerdict> expected;
};

// Gives the verdicts as words, so that a failed comparison prints "kept_taken" and not a bare
// number. A new enumerator needs its own case here.
const char* verdict_name(NameVerdict v) {
  switch (v) {
    case NameVerdict::unchanged:
      return "unchanged";
    case NameVerdict::renamed:
      return "renamed";
    case NameVerdict::kept_invalid:
      return "kept_invalid";
    case NameVerdict::kept_duplicate:
      return "kept_duplicate";
    case NameVerdict::kept_taken:
      return "kept_taken";
  }
  // Reached only by a value that is none of the enumerators above.
  return "?";
}

// Each row's verdict must be the one expected; a failure names the row and its proposal.
void expect_verdicts(const std::vector<ProposedName>& got, const std::vector<NamingRow>& rows,
                     const std::vector<NameVerdict>& expected) {
  // The loop uses the indices of got on expected, so a difference in length has to stop here. A
  // fatal assertion leaves only this function; the caller goes on with its next case.
  ASSERT_EQ(got.size(), expected.size());
  for (std::size_t i = 0; i < got.size(); ++i)
    EXPECT_STREQ(verdict_name(got[i].verdict), verdict_name(expected[i]))
        << "row " << i << " " << rows[i].old_name << " -> " << got[i].name;
}

TEST(ProposeNames, RefusesWhatTheListShowsCannotWork) {
  using V = NameVerdict;
  // A name is free when its holder really gives it up, which is why swaps and shifts pass. In the
  // chain, removing the first "1" turns x1 and 1x both into x, so both stay; x11 wants x1, which
  // is still held, and x111 then wants x11, also held. For the length limit of 255 bytes, 251
  // letters and ".jpg" make exactly 255 and pass, while 252 make 256 and are refused.
  const std::vector<VerdictCase> cases = {
      {"swap among renamed rows is fine",
       numbering("image_###", 1),
       {{"image_002.jpg"}, {"image_001.jpg"}},
       {V::renamed, V::renamed}},
      {"shift by one is fine",
       numbering("image_###", 2),
       {{"image_001.jpg"}, {"image_002.jpg"}, {"image_003.jpg"}},
       {V::renamed, V::renamed, V::renamed}},
      {"two rows proposing one name both keep theirs",
       find_replace("x", ""),
       {{"xa.jpg"}, {"ax.jpg"}, {"b.jpg"}},
       {V::kept_duplicate, V::kept_duplicate, V::unchanged}},
      {"name held by an excluded row",
       numbering("image_###", 1),
       {{"a.jpg"}, {"image_001.jpg", false}},
       {V::kept_taken, V::unchanged}},
      {"name held by an unchanged row",
       find_replace("b", "a"),
       {{"b.jpg"}, {"a.jpg"}},
       {V::kept_taken, V::unchanged}},
      {"refusals propagate along a chain",
       find_replace("1", ""),
       {{"x1.jpg"}, {"1x.jpg"}, {"x11.jpg"}, {"x111.jpg"}},
       {V::kept_duplicate, V::kept_duplicate, V::kept_taken, V::kept_taken}},
      {"slash in the replace text", find_replace("a", "/"), {{"a.jpg"}}, {V::kept_invalid}},
      {"empty name", find_replace("a.jpg", ""), {{"a.jpg"}}, {V::kept_invalid}},
      {"dot and dot-dot",
       find_replace("x.jpg", ".."),
       {{"x.jpg"}, {"y.jpg"}},
       {V::kept_invalid, V::unchanged}},
      {"name longer than a file name may be",
       find_replace("a", std::string(252, 'n')),
       {{"a.jpg"}, {"b.jpg"}},
       {V::kept_invalid, V::unchanged}},
      {"name exactly as long as a file name may be",
       find_replace("a", std::string(251, 'n')),
       {{"a.jpg"}},
       {V::renamed}},
      {"name held by a row with an invalid proposal",
       find_replace("b", "/"),
       {{"a.jpg"}, {"b.jpg"}},
       {V::unchanged, V::kept_invalid}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Without a folder set, only the rows themselves can hold a name.
    const auto got = propose_names(c.inputs, c.rows);
    expect_verdicts(got, c.rows, c.expected);
  }
}

TEST(ProposeNames, NamesHeldByEntriesWithoutARowAreTaken) {
  using V = NameVerdict;
  // Like VerdictCase, with the folder's other entries added.
  struct Case {
    const char* what;
    NamingInputs inputs;
    std::vector<NamingRow> rows;
    std::vector<std::string> unlisted;  // entries of the folder that have no row
    std::vector<NameVerdict> expected;
  };
  // In the first case b.jpg is refused image_002.jpg but still uses up the number, so c.jpg goes
  // on to image_003.jpg. In the shift, img_3 cannot have img_4, so it keeps its name, which blocks
  // img_2, which in turn blocks img_1. The last case shows that only a whole name counts:
  // image_001.jpg.bak does not hold image_001.jpg.
  const std::vector<Case> cases = {
      {"a broken image holds a number",
       numbering("image_###", 1),
       {{"a.jpg"}, {"b.jpg"}, {"c.jpg"}},
       {"image_002.jpg"},
       {V::renamed, V::kept_taken, V::renamed}},
      {"a text file holds the replaced name",
       find_replace(".png", ".txt"),
       {{"notes.png"}, {"photo.png"}},
       {"notes.txt"},
       {V::kept_taken, V::renamed}},
      {"the refusal runs back along a shift",
       numbering("img_#", 2),
       {{"img_1.jpg"}, {"img_2.jpg"}, {"img_3.jpg"}, {"other.jpg", false}},
       {"img_4.jpg"},
       {V::kept_taken, V::kept_taken, V::kept_taken, V::unchanged}},
      {"other entries change nothing",
       numbering("image_###", 1),
       {{"a.jpg"}, {"b.jpg"}},
       {"notes.txt", "image_001.jpg.bak", ".quenbrell-journal"},
       {V::renamed, V::renamed}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The scan lists the rows' own names too.
    std::unordered_set<std::string> folder(c.unlisted.begin(), c.unlisted.end());
    // A row's own entry in the set must not be taken for a stranger's, or a row that keeps its
    // name would clash with itself.
    for (const auto& r : c.rows) folder.insert(r.old_name);
    const auto got = propose_names(c.inputs, c.rows, &folder);
    expect_verdicts(got, c.rows, c.expected);
  }
}

// On a folder that looks names up without regard to case, the verdicts are those of the
// folder: the names of the rows and of the folder compare with their letters folded.
TEST(ProposeNames, OnAFolderThatFoldsCaseNamesCompareAsTheFolderComparesThem) {
  using V = NameVerdict;
  // Each case runs twice over the same rows, once for each kind of folder, and has a list of
  // verdicts for both.
  struct Case {
    const char* what;
    NamingInputs inputs;
    std::vector<NamingRow> rows;
    std::vector<std::string> unlisted;  // entries of the folder that have no row
    std::vector<NameVerdict> folded;    // verdicts on a folder that folds case
    std::vector<NameVerdict> exact;     // and on one that does not
  };
  // The two lists differ where only letter case separates a proposal from a name that stays: a.jpg
  // becomes B.jpg, which meets b.jpg on a folding folder and nothing on an exact one. In the last
  // case img_1 wants IMG_2.jpg, which there is the old name of the second row; that row moves on
  // to IMG_3.jpg, so the name is free both ways.
  const std::vector<Case> cases = {
      {"a case-only rename takes the file's own name",
       find_replace(".JPG", ".jpg"),
       {{"IMG_0001.JPG"}, {"IMG_0002.JPG"}},
       {},
       {V::renamed, V::renamed},
       {V::renamed, V::renamed}},
      {"another file holds the name in another case",
       find_replace("a.", "B."),
       {{"a.jpg"}},
       {"b.jpg"},
       {V::kept_taken},
       {V::renamed}},
      {"a row that keeps its name holds it in another case too",
       find_replace("x", "Y"),
       {{"x.jpg"}, {"y.jpg", false}},
       {},
       {V::kept_taken, V::unchanged},
       {V::renamed, V::unchanged}},
      {"a name in another case given up by a renamed row is free",
       numbering("IMG_#", 2),
       {{"img_1.jpg"}, {"img_2.jpg"}},
       {},
       {V::renamed, V::renamed},
       {V::renamed, V::renamed}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const bool fold : {true, false}) {
      SCOPED_TRACE(fold ? "folds case" : "tells case apart");
      std::unordered_set<std::string> folder;
      // The set holds folded names when the flag is set, so that B.jpg, compared with its letters
      // folded, finds the entry made from b.jpg.
      for (const auto& name : c.unlisted) folder.insert(fold ? fold_ascii_case(name) : name);
      for (const auto& r : c.rows) folder.insert(fold ? fold_ascii_case(r.old_name) : r.old_name);
      // The flag must match the way the set was filled just above.
      const auto got = propose_names(c.inputs, c.rows, &folder, fold);
      const auto& expected = fold ? c.folded : c.exact;
      expect_verdicts(got, c.rows, expected);
    }
  }
}

// Ties the names in the list to the numbering the rule gives by itself: "n##" from 5 pads to two
// digits, the excluded second row shows its old name and takes no number, and the third row gets
// 06.
TEST(ProposeNames, AgreesWithTheRuleOnNames) {
  const std::vector<NamingRow> rows = {{"b.jpg"}, {"a.jpg", false}, {"c.png"}};
  const auto got = propose_names(numbering("n##", 5), rows);
  EXPECT_EQ(got[0].name, "n05.jpg");
  EXPECT_EQ(got[1].name, "a.jpg");
  EXPECT_EQ(got[2].name, "n06.png");
}

TEST(NameExtension, IsThePathClassExtension) {
  // The extension is taken without building a path for plain names; it must be the one the
  // path class gives, whatever the name.
  const char* names[] = {"a.jpg",     "b.PNG",     "archive.tar.gz",
                         "noext",     ".hidden",   ".hidden.png",
                         "a.",        "a..",       "..a",
                         ".",         "..",        "...",
                         "",          "é.jpeg",    "x .jpg",
                         "dir/a.jpg", "dir.d/a",   "a/",
                         "a.b/.c",    "a\xff.gif", "trailing.dot."};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    // The expected value is computed, so a new name needs no answer written beside it. The edges
    // covered are a leading dot (".hidden" has no extension), a final dot ("a." has "."), and dots
    // in a folder's name ("dir.d/a" has none, as only the last component counts).
    EXPECT_EQ(name_extension(name), std::filesystem::path(name).extension().string());
  }
}

}  // namespace
