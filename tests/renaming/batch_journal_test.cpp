#include "renaming/batch_journal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "renaming/batch_recovery.h"
#include "renaming/folder_moves.h"
#include "renaming/rename_batch.h"
#include "support/test_files.h"

namespace {

using testing_support::folder_contents;
using testing_support::join_names;
using testing_support::read_bytes;
using testing_support::write_bytes;

FileTraits traits_of(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return {};
  return {static_cast<std::uint64_t>(st.st_size),
          static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

// The identity a journal records of the file at path: no change time, which renames change.
FileIdentity identity_of(const std::string& path) {
  FileIdentity id = look_at(AT_FDCWD, path).identity;
  id.with_change = false;
  return id;
}

void expect_same_identity(const FileIdentity& got, const FileIdentity& want) {
  EXPECT_EQ(got.known, want.known);
  EXPECT_EQ(got.device, want.device);
  EXPECT_EQ(got.inode, want.inode);
  EXPECT_EQ(got.has_birth, want.has_birth);
  EXPECT_EQ(got.birth_ns, want.birth_ns);
}

void expect_same_entry(const JournalEntry& got, const JournalEntry& want) {
  EXPECT_EQ(got.old_name, want.old_name);
  EXPECT_EQ(got.temp_name, want.temp_name);
  EXPECT_EQ(got.final_name, want.final_name);
  expect_same_identity(got.identity, want.identity);
  EXPECT_EQ(got.traits.size, want.traits.size);
  EXPECT_EQ(got.traits.mtime_ns, want.traits.mtime_ns);
}

// Names chosen to break a line-, space- or length-based format read carelessly.
std::vector<JournalEntry> hostile_entries() {
  const std::string longest(255, 'x');
  return {
      {"line\nfeed.jpg", "__tmp_0.jpg", "image_001.jpg", {1, 2, true, true, -5}, {}, {3, 4}},
      {"two  spaces .png",
       "__tmp_1.png",
       "12:34.png",
       {1, 3, true},
       {"two  spaces  (2).png"},
       {0, -1}},
      {"E 1 2 3:abc.jpg",
       "\n",
       " ",
       {18446744073709551615ull, 0, true},
       {},
       {18446744073709551615ull, INT64_MIN}},
      {"\xff\xfe not utf-8.gif",
       "__tmp_3.gif",
       "ünïcödé ✓.gif",
       {0, 18446744073709551615ull, true, true, INT64_MAX},
       {"a (2).gif", "a (3).gif"},
       {12, INT64_MAX}},
      {longest, "__tmp_4", ":", {7, 8, true}, {}, {0, 0}},
      {"0", "00", "-1", {9, 10, true}, {"A 0 1:x"}, {1, 1}},
  };
}

TEST(JournalFormat, HostileNamesRoundTrip) {
  const auto entries = hostile_entries();
  const std::string text = journal_text(entries);
  const ParsedJournal parsed = parse_journal(text);
  EXPECT_TRUE(parsed.ours);
  EXPECT_TRUE(parsed.complete);
  ASSERT_EQ(parsed.entries.size(), entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    SCOPED_TRACE(i);
    expect_same_entry(parsed.entries[i], entries[i]);
    EXPECT_EQ(parsed.entries[i].aside_names, entries[i].aside_names);
  }
  // Appended aside records read the same as ones written with the entries.
  auto plain = entries;
  for (auto& e : plain) e.aside_names.clear();
  std::string appended = journal_text(plain);
  for (std::size_t i = 0; i < entries.size(); ++i)
    for (const auto& name : entries[i].aside_names) appended += journal_aside_record(i, name);
  EXPECT_EQ(appended, text);
}

// Whatever part of a journal survives, what is read is a faithful prefix of what was written:
// never a wrong name, never a wrong file.
void expect_faithful_prefix(const ParsedJournal& parsed, const std::vector<JournalEntry>& entries) {
  ASSERT_LE(parsed.entries.size(), entries.size());
  for (std::size_t i = 0; i < parsed.entries.size(); ++i) {
    expect_same_entry(parsed.entries[i], entries[i]);
    const auto& got = parsed.entries[i].aside_names;
    const auto& want = entries[i].aside_names;
    ASSERT_LE(got.size(), want.size());
    EXPECT_TRUE(std::equal(got.begin(), got.end(), want.begin()));
  }
}

TEST(JournalFormat, EveryTruncationReadsAsAFaithfulPrefix) {
  const auto entries = hostile_entries();
  const std::string text = journal_text(entries);
  for (std::size_t length = 0; length < text.size(); ++length) {
    SCOPED_TRACE("cut after " + std::to_string(length) + " of " + std::to_string(text.size()));
    const ParsedJournal parsed = parse_journal(std::string_view(text).substr(0, length));
    EXPECT_TRUE(parsed.ours);
    expect_faithful_prefix(parsed, entries);
  }
}

TEST(JournalFormat, EveryDamagedByteReadsAsAFaithfulPrefix) {
  const auto entries = hostile_entries();
  const std::string text = journal_text(entries);
  const std::size_t header = std::string("quenbrell-journal 2\n").size();
  for (std::size_t at = header; at < text.size(); ++at) {
    for (const unsigned char flip : {0x01, 0x20, 0x80}) {
      SCOPED_TRACE("byte " + std::to_string(at) + " xor " + std::to_string(flip));
      std::string damaged = text;
      damaged[at] = static_cast<char>(damaged[at] ^ flip);
      const ParsedJournal parsed = parse_journal(damaged);
      EXPECT_FALSE(parsed.complete);
      expect_faithful_prefix(parsed, entries);
    }
  }
}

TEST(JournalFormat, WhoseJournalItIs) {
  struct Case {
    const char* text;
    bool ours;
  } cases[] = {
      {"", true},                          // torn before the header was written
      {"quenbrell-jou", true},             // torn inside the header
      {"quenbrell-journal 2\n", true},     // a batch of nothing
      {"quenbrell-journal 1\n", true},     // the format before birth times, still read
      {"quenbrell-journal 9\n", false},    // not a format this program reads
      {"my notes about photos\n", false},  // someone else's file of that name
      {"quenbrell-journal 1\nE 1 2 5:a.jpg 5:b.jpg 5:c.jpg 0000000000000000\n", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const ParsedJournal parsed = parse_journal(c.text);
    EXPECT_EQ(parsed.ours, c.ours);
    EXPECT_TRUE(parsed.entries.empty());
  }
}

// A record is sealed by its checksum, so a crafted journal can hold any name: one that would
// reach outside the folder, or could be no file name, ends the reading there.
TEST(JournalFormat, NamesThatAreNoFileNameOfTheFolderEndTheReading) {
  const std::string bad[] = {"a/b.jpg",
                             "../a.jpg",
                             "/etc/passwd",
                             "..",
                             ".",
                             "",
                             std::string("a\0b.jpg", 7),
                             std::string(256, 'x')};
  const JournalEntry good{"a.jpg", "__tmp_0.jpg", "b.jpg", {1, 2, true}, {}, {3, 4}};
  for (const std::string& name : bad) {
    for (int field = 0; field < 4; ++field) {
      SCOPED_TRACE("name \"" + name + "\" as field " + std::to_string(field));
      JournalEntry e = good;
      if (field == 0) e.old_name = name;
      if (field == 1) e.temp_name = name;
      if (field == 2) e.final_name = name;
      if (field == 3) e.aside_names = {name};
      const ParsedJournal parsed = parse_journal(journal_text({good, e}));
      EXPECT_TRUE(parsed.ours);
      EXPECT_FALSE(parsed.complete);
      ASSERT_EQ(parsed.entries.size(), field == 3 ? 2u : 1u);
      EXPECT_TRUE(parsed.entries.back().aside_names.empty());
    }
  }
}

TEST(JournalFormat, EndedRecordIsReadAfterTheEntries) {
  const JournalEntry e{"a.jpg", "__tmp_0.jpg", "b.jpg", {1, 2, true}, {}, {3, 4}};
  const std::string text = journal_text({e});
  EXPECT_FALSE(parse_journal(text).ended);
  const ParsedJournal parsed = parse_journal(text + journal_ended_record());
  EXPECT_TRUE(parsed.ended);
  EXPECT_TRUE(parsed.complete);
  EXPECT_EQ(parsed.entries.size(), 1u);
  std::string torn = text + journal_ended_record();
  torn.pop_back();
  EXPECT_FALSE(parse_journal(torn).ended) << "a torn ended record says nothing";
}

// A real folder with real files for the journal's life on disk.
class JournalFolder : public ::testing::Test {
 protected:
  testing_support::TempDir dir;
  unsigned seed = 0;

  void make(const std::vector<std::string>& names) {
    for (const auto& name : names) testing_support::write_png(dir / name, 6, 4, ++seed);
  }
  // A journal as an interrupted run leaves it, under the plain prefix as its name.
  void write_journal(const std::vector<JournalEntry>& entries) {
    write_bytes(dir / std::string(journal_name_prefix), journal_text(entries));
  }
  // The names of the folder's journals: every entry whose name begins with the prefix.
  std::vector<std::string> journals() {
    std::vector<std::string> out;
    for (const auto& name : testing_support::folder_names(dir.path()))
      if (is_journal_name(name)) out.push_back(name);
    return out;
  }
  bool journal_exists() { return !journals().empty(); }
  std::vector<RenameAction> plan(const std::vector<std::pair<std::string, std::string>>& pairs) {
    std::vector<RenameAction> out;
    for (const auto& [from, to] : pairs) out.push_back({dir / from, dir / to, {}});
    return out;
  }
};

TEST_F(JournalFolder, BatchJournalListsEveryActionBeforeTheFirstRename) {
  make({"a.png", "b.png"});
  const FileIdentity a = identity_of(dir / "a.png"), b = identity_of(dir / "b.png");
  const FileTraits at = traits_of(dir / "a.png"), bt = traits_of(dir / "b.png");
  BatchOptions look;
  std::vector<JournalEntry> seen;
  std::vector<std::string> names_then;
  look.before_step = [&](MoveStep step, std::size_t i) {
    if (step != MoveStep::to_temporary || i != 0) return;
    names_then = testing_support::folder_names(dir.path());
    ASSERT_EQ(journals().size(), 1u);
    seen = parse_journal(read_bytes(dir / journals()[0])).entries;
  };
  const auto result = apply_rename_plan(plan({{"a.png", "b.png"}, {"b.png", "x.png"}}), look);
  ASSERT_EQ(names_then.size(), 3u) << join_names(names_then);
  EXPECT_TRUE(is_journal_name(names_then[0]));
  EXPECT_EQ(names_then[1], "a.png");
  EXPECT_EQ(names_then[2], "b.png");
  ASSERT_EQ(seen.size(), 2u);
  expect_same_entry(seen[0], {"a.png", "__tmp_0.png", "b.png", a, {}, at});
  expect_same_entry(seen[1], {"b.png", "__tmp_1.png", "x.png", b, {}, bt});
  EXPECT_FALSE(journal_exists()) << "the journal goes when the batch has ended";
  ASSERT_EQ(result.recorded.actions.size(), 2u);
  EXPECT_TRUE(result.recorded.actions[0].identity.same_inode(a));
  EXPECT_TRUE(result.recorded.actions[1].identity.same_inode(b));
}

// Whatever stands under the journal's name, and however many journals a folder holds, a batch
// runs and ends with no journal of its own left; the stray stays as it was.
TEST_F(JournalFolder, NoEntryUnderAJournalNameBlocksABatch) {
  const std::string stray = std::string(journal_name_prefix);
  struct Case {
    const char* label;
    std::function<void()> make_stray;
  } cases[] = {
      {"a file of garbage", [&] { write_bytes(dir / stray, "whoever made it"); }},
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo((dir / stray).c_str(), 0644), 0); }},
      {"a dangling link", [&] { ASSERT_EQ(::symlink("nowhere", (dir / stray).c_str()), 0); }},
      {"a folder", [&] { std::filesystem::create_directory(dir / stray); }},
      {"a journal kept because an old name is taken",
       [&] {
         make({"kept.png"});
         write_journal({{"taken.png",
                         "__tmp_9.png",
                         "kept.png",
                         identity_of(dir / "kept.png"),
                         {},
                         traits_of(dir / "kept.png")}});
         make({"taken.png"});
         ASSERT_EQ(::rename((dir / "kept.png").c_str(), (dir / "__tmp_9.png").c_str()), 0);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::filesystem::remove_all(dir.path());
    std::filesystem::create_directory(dir.path());
    make({"a.png", "b.png"});
    c.make_stray();
    auto expected = folder_contents(dir.path());
    const auto result = apply_rename_plan(plan({{"a.png", "b.png"}, {"b.png", "a.png"}}));
    EXPECT_EQ(result.recorded.actions.size(), 2u);
    std::swap(expected["a.png"], expected["b.png"]);
    EXPECT_EQ(folder_contents(dir.path()), expected);
    const auto undone = undo_rename_step(result.recorded.actions);
    std::swap(expected["a.png"], expected["b.png"]);
    EXPECT_EQ(folder_contents(dir.path()), expected);
  }
}

TEST_F(JournalFolder, JournalNotOfThisProgramOrNoRegularFileIsLeftAlone) {
  make({"a.png"});
  ASSERT_EQ(::rename((dir / "a.png").c_str(), (dir / "__tmp_0.png").c_str()), 0);
  const FileIdentity id = identity_of(dir / "__tmp_0.png");
  const std::string real =
      journal_text({{"a.png", "__tmp_0.png", "b.png", id, {}, traits_of(dir / "__tmp_0.png")}});
  write_bytes(dir / "real", real);
  const std::string name = std::string(journal_name_prefix) + "-7";
  struct Case {
    const char* label;
    std::function<void()> make_journal;
  } cases[] = {
      {"another format", [&] { write_bytes(dir / name, "quenbrell-journal 9\n"); }},
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo((dir / name).c_str(), 0644), 0); }},
      {"a symbolic link to a real journal",
       [&] { ASSERT_EQ(::symlink("real", (dir / name).c_str()), 0); }},
      {"a folder", [&] { std::filesystem::create_directory(dir / name); }},
      {"a real journal of another user",
       [&] {
         write_bytes(dir / name, real);
         ASSERT_EQ(::chown((dir / name).c_str(), ::geteuid() + 1, ::getegid()), 0)
             << "changing a file's owner needs root";
       }},
      {"a real journal grown past what the folder can hold",
       [&] {
         // The folder has three entries: a.png's temporary name, real and the journal.
         write_bytes(dir / name, real + std::string(3 * journal_bytes_per_folder_entry, '\n'));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    c.make_journal();
    const auto before = folder_contents(dir.path());
    const RecoveryResult r = recover_interrupted_batch(dir.path());
    EXPECT_FALSE(r.journal_found);
    EXPECT_EQ(r.left_alone, 1u);
    EXPECT_EQ(folder_contents(dir.path()), before);
    std::filesystem::remove(dir / name);
  }
}

// A journal whose run ended but whose removal failed says so: the next opening removes it and
// takes nothing back.
TEST_F(JournalFolder, JournalThatSaysEndedIsRemovedWithoutTakingTheBatchBack) {
  make({"b.png"});
  write_bytes(dir / std::string(journal_name_prefix), journal_text({{"a.png",
                                                                     "__tmp_0.png",
                                                                     "b.png",
                                                                     identity_of(dir / "b.png"),
                                                                     {},
                                                                     traits_of(dir / "b.png")}}) +
                                                          journal_ended_record());
  const RecoveryResult r = recover_interrupted_batch(dir.path());
  EXPECT_TRUE(r.journal_found);
  EXPECT_EQ(r.restored, 0u);
  EXPECT_EQ(join_names(testing_support::folder_names(dir.path())), "b.png");
}

// Several journals in one folder (runs of two windows, a journal kept and a newer one) are all
// recovered at one opening.
TEST_F(JournalFolder, EveryJournalOfTheFolderIsRecovered) {
  make({"__tmp_0.png", "__u_0.png"});
  write_bytes(dir / (std::string(journal_name_prefix) + "-1-0"),
              journal_text({{"a.png",
                             "__tmp_0.png",
                             "x.png",
                             identity_of(dir / "__tmp_0.png"),
                             {},
                             traits_of(dir / "__tmp_0.png")}}));
  write_bytes(dir / (std::string(journal_name_prefix) + "-2-0"),
              journal_text({{"b.png",
                             "__u_0.png",
                             "y.png",
                             identity_of(dir / "__u_0.png"),
                             {},
                             traits_of(dir / "__u_0.png")}}));
  const RecoveryResult r = recover_interrupted_batch(dir.path());
  EXPECT_EQ(r.restored, 2u);
  EXPECT_EQ(join_names(testing_support::folder_names(dir.path())), "a.png, b.png");
}

TEST_F(JournalFolder, NameHoldingAnotherFileThanTheJournalsIsNotTouched) {
  make({"__tmp_0.png", "x.png"});
  // The journal's file is gone; another file now sits at its temporary name.
  const FileIdentity gone{identity_of(dir / "x.png").device, 1, true};
  write_journal({{"a.png", "__tmp_0.png", "x.png", gone, {}, {1, 1}}});
  std::filesystem::remove(dir / "x.png");
  const auto before = folder_contents(dir.path());
  const RecoveryResult r = recover_interrupted_batch(dir.path());
  EXPECT_TRUE(r.journal_found);
  EXPECT_EQ(r.restored, 0u);
  auto after = folder_contents(dir.path());
  EXPECT_EQ(after, [&] {
    auto b = before;
    b.erase(std::string(journal_name_prefix));
    return b;
  }()) << "the file under the temporary name stays, and the journal goes";
}

TEST_F(JournalFolder, ExtraNameLeftByACutShortLinkAndUnlinkIsDropped) {
  make({"a.png"});
  // The fallback move made the temporary name and died before removing the old one.
  ASSERT_EQ(::link((dir / "a.png").c_str(), (dir / "__tmp_0.png").c_str()), 0);
  write_journal({{"a.png",
                  "__tmp_0.png",
                  "b.png",
                  identity_of(dir / "a.png"),
                  {},
                  traits_of(dir / "a.png")}});
  const RecoveryResult r = recover_interrupted_batch(dir.path());
  EXPECT_TRUE(r.journal_found);
  EXPECT_EQ(join_names(testing_support::folder_names(dir.path())), "a.png");
  struct stat st;
  ASSERT_EQ(::stat((dir / "a.png").c_str(), &st), 0);
  EXPECT_EQ(st.st_nlink, 1u);
}

TEST_F(JournalFolder, FileUnderAnAsideNameComesHome) {
  make({"image_001 (2).png"});
  write_journal({{"image_001.png",
                  "__tmp_0.png",
                  "image_002.png",
                  identity_of(dir / "image_001 (2).png"),
                  {"image_001 (2).png"},
                  traits_of(dir / "image_001 (2).png")}});
  const auto bytes = read_bytes(dir / "image_001 (2).png");
  const RecoveryResult r = recover_interrupted_batch(dir.path());
  EXPECT_EQ(r.restored, 1u);
  EXPECT_EQ(join_names(testing_support::folder_names(dir.path())), "image_001.png");
  EXPECT_EQ(read_bytes(dir / "image_001.png"), bytes);
}

TEST_F(JournalFolder, JournalOfABatchStillRunningIsLeftAlone) {
  make({"a.png"});
  ASSERT_EQ(::rename((dir / "a.png").c_str(), (dir / "__tmp_0.png").c_str()), 0);
  const std::vector<JournalEntry> entries = {{"a.png",
                                              "__tmp_0.png",
                                              "b.png",
                                              identity_of(dir / "__tmp_0.png"),
                                              {},
                                              traits_of(dir / "__tmp_0.png")}};
  {
    FolderMoves folder;
    ASSERT_TRUE(folder.open(dir.path()));
    BatchJournal running(folder.fd());
    ASSERT_TRUE(running.open(entries));
    const auto during = folder_contents(dir.path());
    const RecoveryResult r = recover_interrupted_batch(dir.path());
    EXPECT_TRUE(r.batch_running);
    EXPECT_EQ(folder_contents(dir.path()), during);
  }  // gone without finish, as a killed batch would be
  const RecoveryResult r = recover_interrupted_batch(dir.path());
  EXPECT_FALSE(r.batch_running);
  EXPECT_EQ(r.restored, 1u);
  EXPECT_EQ(join_names(testing_support::folder_names(dir.path())), "a.png");
}

// After the folder was mounted again (FAT numbers its files afresh, a card may come back as
// another device), the identity the journal holds matches nothing.
TEST_F(JournalFolder, AfterAFreshMountTheBatchsOwnNamesAreKnownBySizeAndTime) {
  make({"__tmp_0.png", "b (2).png", "image_001.png", "image_002.png", "c.png"});
  // Whichever file a name holds now, the identity is not the recorded one.
  const auto stale = [&](const std::string& name) {
    FileIdentity id = identity_of(dir / name);
    id.inode += 1000000;
    return id;
  };
  const auto before = folder_contents(dir.path());
  write_journal({
      // Under its temporary name: the batch's own name, so size and time are enough.
      {"a.png",
       "__tmp_0.png",
       "image_009.png",
       stale("__tmp_0.png"),
       {},
       traits_of(dir / "__tmp_0.png")},
      // Under an aside name: the same.
      {"b.png",
       "__tmp_1.png",
       "image_008.png",
       stale("b (2).png"),
       {"b (2).png"},
       traits_of(dir / "b (2).png")},
      // Under its final name, which is no name of the batch's own: size and time are not
      // enough (a file of the same size and time may have been given that name since).
      {"d.png",
       "__tmp_2.png",
       "image_001.png",
       stale("image_001.png"),
       {},
       traits_of(dir / "image_001.png")},
      // A name of the batch holding a file of another size or time is not this file.
      {"e.png",
       "__tmp_3.png",
       "image_002.png",
       stale("image_002.png"),
       {},
       {traits_of(dir / "image_002.png").size + 1, traits_of(dir / "image_002.png").mtime_ns}},
      // A file at home, by size and time, stays where it is.
      {"c.png", "__tmp_4.png", "image_007.png", stale("c.png"), {}, traits_of(dir / "c.png")},
  });
  const RecoveryResult r = recover_interrupted_batch(dir.path());
  EXPECT_EQ(r.restored, 2u);
  auto expected = before;
  expected["a.png"] = before.at("__tmp_0.png");
  expected["b.png"] = before.at("b (2).png");
  for (const char* gone : {"__tmp_0.png", "b (2).png"}) expected.erase(gone);
  EXPECT_EQ(folder_contents(dir.path()), expected);
}

}  // namespace
