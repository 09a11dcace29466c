// The journal parser on any bytes: it returns only names a rename may use, what it returns
// is written out and read back the same, a shorter text never reads as more, the ended record
// after a whole journal is read as such, and a record with a name no file may have is refused
// even when its checksum is right.
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "renaming/batch_journal.h"

namespace {

// A name a file in the folder can have: never empty, ".", "..", nor holding '/' or NUL.
bool file_name_ok(const std::string& name) {
  return !name.empty() && name.size() <= 255 && name != "." && name != ".." &&
         name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
}

bool names_ok(const JournalEntry& e) {
  return file_name_ok(e.old_name) && file_name_ok(e.temp_name) && file_name_ok(e.final_name) &&
         std::all_of(e.aside_names.begin(), e.aside_names.end(), file_name_ok);
}

// The journal's text of the entries; its equality stands for equality of every field written.
std::string text_of(const std::vector<JournalEntry>& entries) { return journal_text(entries); }

JournalEntry without_asides(JournalEntry e) {
  e.aside_names.clear();
  return e;
}

// Splits the input's bytes into a few names for the records built from it.
std::vector<std::string> names_from(std::string_view text, std::size_t count) {
  std::vector<std::string> out;
  std::size_t at = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t end = std::min(text.size(), text.find('\n', at));
    out.emplace_back(at < end ? text.substr(at, end - at) : std::string_view{});
    at = end < text.size() ? end + 1 : text.size();
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const ParsedJournal parsed = parse_journal(text);

  FUZZ_CHECK(parsed.ours || (parsed.entries.empty() && !parsed.complete && !parsed.ended));
  for (const auto& e : parsed.entries) {
    FUZZ_CHECK(names_ok(e));
    FUZZ_CHECK(e.identity.known);
  }

  // Written out again, the entries read back whole and the same.
  const std::string again = text_of(parsed.entries);
  const ParsedJournal reread = parse_journal(again);
  FUZZ_CHECK(reread.ours && reread.complete);
  FUZZ_CHECK(reread.entries.size() == parsed.entries.size());
  FUZZ_CHECK(text_of(reread.entries) == again);

  // A journal cut short (a torn write) reads as at most the records before the cut: the
  // same entries, each with the first of its aside names.
  const std::size_t cut = size == 0 ? 0 : (std::size_t{data[0]} * 257 + data[size - 1]) % size;
  const ParsedJournal part = parse_journal(text.substr(0, cut));
  FUZZ_CHECK(!parsed.ours || part.ours);
  FUZZ_CHECK(!part.ended || parsed.ended);
  FUZZ_CHECK(part.entries.size() <= parsed.entries.size());
  for (std::size_t i = 0; i < part.entries.size() && i < parsed.entries.size(); ++i) {
    const JournalEntry& p = part.entries[i];
    const JournalEntry& whole = parsed.entries[i];
    FUZZ_CHECK(text_of({without_asides(p)}) == text_of({without_asides(whole)}));
    FUZZ_CHECK(p.aside_names.size() <= whole.aside_names.size());
    FUZZ_CHECK(std::equal(p.aside_names.begin(), p.aside_names.end(), whole.aside_names.begin()));
  }

  if (parsed.complete) {
    // The ended record after a whole journal says so, and takes nothing away.
    const ParsedJournal ended = parse_journal(std::string(text) + journal_ended_record());
    FUZZ_CHECK(ended.complete && ended.ended);
    FUZZ_CHECK(text_of(ended.entries) == again);
  }

  // Records written by this program's own writer after a whole journal of its format, with
  // names taken from the input: read when every name may be a file's, refused (and nothing
  // after them read) when one may not, whatever their checksum says.
  const std::string header = journal_text({});
  if (parsed.complete && text.substr(0, header.size()) == header) {
    const std::vector<std::string> names =
        names_from(text.substr(std::min<std::size_t>(cut, size)), 4);
    JournalEntry added;
    added.old_name = names[0];
    added.temp_name = names[1];
    added.final_name = names[2];
    added.identity = {static_cast<std::uint64_t>(size), cut, true};
    added.traits.mtime_ns = -static_cast<std::int64_t>(cut);
    const std::string entry_record = journal_text({added}).substr(header.size());
    const std::string aside_record = journal_aside_record(parsed.entries.size(), names[3]);
    const ParsedJournal more = parse_journal(std::string(text) + entry_record + aside_record);
    const bool entry_ok = names_ok(added);
    const bool aside_ok = file_name_ok(names[3]);
    FUZZ_CHECK(more.ours);
    FUZZ_CHECK(more.complete == (entry_ok && aside_ok));
    FUZZ_CHECK(more.entries.size() == parsed.entries.size() + (entry_ok ? 1 : 0));
    if (entry_ok) {
      const JournalEntry& got = more.entries.back();
      FUZZ_CHECK(text_of({without_asides(got)}) == text_of({added}));
      FUZZ_CHECK(got.aside_names.size() == (aside_ok ? 1u : 0u));
    }
  }
  return 0;
}
