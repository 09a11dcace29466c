#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "renaming/rename_types.h"

// Name of the journal a running batch keeps inside the folder it renames in. The leading dot
// hides it, and it has no image extension, so it is never listed.
inline constexpr const char* journal_file_name = ".quenbrell-journal";

// What else tells a file apart when its identity no longer holds: file systems that number
// their files afresh at each mount (FAT on a memory card), or a volume that comes back under
// another device number. Renames keep both.
struct FileTraits {
  std::uint64_t size = 0;
  std::int64_t mtime_ns = 0;  // modification time, nanoseconds since 1970
};

// One file of a batch as the journal knows it: the name it goes back to when the batch is
// interrupted, the temporary name it passes through, the name the batch gives it, and every
// further name it was given where it could take neither of those.
struct JournalEntry {
  std::string old_name;    // name a recovery gives back (the name before the batch)
  std::string temp_name;   // temporary name of the two-phase move
  std::string final_name;  // the other name the file holds while the batch runs
  FileIdentity identity;   // the file itself; a name holding another file is never touched
  std::vector<std::string> aside_names;  // names taken when neither name could be had
  FileTraits traits;  // accepted instead of the identity under the batch's own names only
};

// Text of a journal that holds entries: a header line, then one record per entry and one
// per aside name. Names are written with their length before them, so any bytes (line feeds
// included) survive, and every record carries a checksum of its own.
std::string journal_text(const std::vector<JournalEntry>& entries);

// The record that adds an aside name to entry number entry (0-based), appended to a journal.
std::string journal_aside_record(std::size_t entry, const std::string& name);

// What a journal's text says.
struct ParsedJournal {
  bool ours = false;                  // the header is this program's (or a torn prefix of it)
  bool complete = false;              // every byte was read as intact records
  std::vector<JournalEntry> entries;  // the intact records before any damaged one, in order
};

// Reads a journal's text. Never throws on any input: reading stops at the first record that
// is torn, malformed or fails its checksum, and only the records before it are returned.
ParsedJournal parse_journal(std::string_view text);

// The journal of one running batch, in one folder. open writes and flushes it before any file
// is touched; finish removes it once the batch has ended. A journal left behind (the process
// died, or the object went without finish) tells the next opening of the folder what to undo.
class BatchJournal {
 public:
  BatchJournal() = default;
  BatchJournal(const BatchJournal&) = delete;
  BatchJournal& operator=(const BatchJournal&) = delete;
  // Closes the files; leaves the journal in place unless finish ran.
  ~BatchJournal();

  // Creates the journal in folder, failing if anything has that name, writes the entries and
  // flushes the file and the folder to disk. Returns false (and leaves no journal) when any
  // of that fails; the batch must then rename nothing.
  bool open(const std::string& folder, const std::vector<JournalEntry>& entries);
  // Records that entry number entry is about to take name, and flushes it. False on failure;
  // the file must then not be given that name.
  bool note_aside(std::size_t entry, const std::string& name);
  // Flushes the folder's entries (the renames made so far) to disk.
  void flush_folder();
  // Removes the journal and flushes the folder: the batch has ended.
  void finish();

 private:
  int dir_fd = -1;
  int file_fd = -1;
};

// What recover_interrupted_batch found and did.
struct RecoveryResult {
  bool journal_found = false;  // the folder held a journal of this program
  bool batch_running = false;  // its batch is still running (in another process): left alone
  std::size_t restored = 0;    // files given their old name back
  std::size_t left = 0;        // files still away from their old name, kept in the journal
};

// Puts back the old name of every file an interrupted batch's journal in folder names that
// is still under one of the batch's names and is the same file, replacing nothing. The same
// file means the same identity; under the batch's temporary and aside names, which only the
// batch gives, the same size and modification time will do when the identity does not (the
// folder was mounted again since). Keeps in
// the journal only the files that could not be given their old name back (their name is
// taken), and removes the journal when none is left. A file the journal names that is found
// under none of its names is no longer the batch's to move, and leaves the journal. A journal
// that is not this program's, or whose batch is still running, is left alone. Never throws.
// before_move is a test seam: called with 0, 1, 2, ... just before each rename it makes.
RecoveryResult recover_interrupted_batch(
    const std::string& folder, const std::function<void(std::size_t move)>& before_move = {});
