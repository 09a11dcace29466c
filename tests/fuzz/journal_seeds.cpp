// Writes the seed journals of the journal fuzz target with this program's own journal writer,
// so they follow its format of the day:
//   build/tests/fuzz/fuzz_journal_seeds tests/fuzz/corpus/journal
// Whole journals, torn ones, damaged ones, and records whose names no file may have but whose
// checksums are right.
#include <cstdio>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "renaming/batch_journal.h"

namespace {

// Both traits values are worked out from inode, so entries with different inodes differ in them
// too: inode 11 gives 1011 and 1700000000123456800.
JournalEntry entry(std::string old_name, std::string temp_name, std::string final_name,
                   std::uint64_t inode, std::vector<std::string> asides = {}) {
  JournalEntry e;
  e.old_name = std::move(old_name);
  e.temp_name = std::move(temp_name);
  e.final_name = std::move(final_name);
  e.identity = {2049, inode, true};
  e.aside_names = std::move(asides);
  e.traits = {static_cast<std::uint64_t>(1000 + inode), 1700000000123456789 + std::int64_t(inode)};
  return e;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  const std::string folder = argv[1];
  // The batch's one entry with a birth time, so the seeds hold entries both with and without one.
  JournalEntry born = entry("IMG_0003.JPG", "__tmp_3", "photo 4.jpg", 14);
  born.identity.has_birth = true;
  born.identity.birth_ns = 1690000000987654321;
  const std::vector<JournalEntry> batch = {
      entry("IMG_0002.JPG", "__tmp_0", "photo 1.jpg", 11),
      entry("IMG_0001.JPG", "__tmp_1", "photo 2.jpg", 12, {"photo 2 (2).jpg"}),
      entry("line\nfeed 3.png", "__tmp_2", "12:34 5 6.png", 13, {"a (2).png", "a (3).png"}),
      born,
  };
  const std::string whole = journal_text(batch);
  // A journal of no entries is the header alone. Its length is used below to cut the header off
  // further journals, so that their records can follow one already begun.
  const std::string header = journal_text({});
  // Numbers at the ends of their 64-bit ranges. INT64_MIN has no positive counterpart, so reading
  // its digits first and negating afterwards would overflow.
  JournalEntry odd = entry("x.jpg", "__tmp_0", "y.jpg", 0);
  odd.identity = {UINT64_MAX, UINT64_MAX, true};
  odd.traits = {UINT64_MAX, INT64_MIN};

  // Aside records name their entry by an index from zero: "aside-first" adds to entry 0 before the
  // second entry comes, while "aside-to-missing-entry" names entry 5 where only entry 0 exists.
  std::vector<std::pair<std::string, std::string>> seeds = {
      {"empty", ""},
      {"header", header},
      {"torn-header", header.substr(0, header.size() / 2)},
      {"one", journal_text({batch[0]})},
      {"batch", whole},
      {"torn-last-record", whole.substr(0, whole.size() - 9)},
      {"extreme-numbers", journal_text({odd})},
      {"aside-first", journal_text({batch[0]}) + journal_aside_record(0, "b.jpg") +
                          journal_text({batch[1]}).substr(header.size())},
      {"aside-to-missing-entry", journal_text({batch[0]}) + journal_aside_record(5, "b.jpg")},
  };
  // The ended record: after a whole journal, alone, torn, and with records after it.
  const std::string ended = journal_ended_record();
  seeds.emplace_back("ended", whole + ended);
  seeds.emplace_back("ended-alone", header + ended);
  seeds.emplace_back("ended-torn", whole + ended.substr(0, ended.size() - 1));
  seeds.emplace_back("ended-then-entry", journal_text({batch[0]}) + ended +
                                             journal_text({batch[1]}).substr(header.size()));
  std::string damaged = whole;
  // Flipping one bit past the header keeps the length but leaves the first record and its checksum
  // in disagreement.
  damaged[header.size() + 3] ^= 1;
  seeds.emplace_back("checksum-wrong", damaged);
  // Names the parser must refuse, written with right checksums.
  const std::vector<std::pair<std::string, std::string>> bad_names = {
      {"slash", "a/b.jpg"}, {"dotdot", ".."},
      {"dot", "."},         {"nul", std::string("a\0b", 3)},
      {"empty-name", ""},   {"long", std::string(256, 'n')},
  };
  // Each name is tried as an old name after one good entry, and as an aside after a whole batch.
  // The 256-byte name is one over the limit of 255, and the NUL one needs its explicit length of
  // 3, or it would end at "a".
  for (const auto& [label, name] : bad_names) {
    seeds.emplace_back("bad-old-" + label,
                       journal_text({batch[0], entry(name, "__tmp_1", "c.jpg", 20)}));
    seeds.emplace_back("bad-aside-" + label, whole + journal_aside_record(1, name));
  }
  for (const auto& [name, text] : seeds) {
    // Binary mode writes the bytes unchanged. The folder must exist already, since opening a
    // stream does not create it.
    std::ofstream out(folder + "/" + name, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) {
      std::fprintf(stderr, "cannot write %s/%s\n", folder.c_str(), name.c_str());
      return 1;
    }
  }
  return 0;
}
