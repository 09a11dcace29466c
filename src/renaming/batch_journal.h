#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "renaming/rename_types.h"

// Every journal of this program in a folder has a name that begins with this. Each batch and
// each undo writes one under a fresh name of its own, so no entry of any kind under any name
// keeps a batch from running. The leading dot hides it, and it has no image extension, so it
// is never listed.
inline constexpr std::string_view journal_name_prefix = ".quenbrell-journal";

// Whether name is one a journal of this program can have.
bool is_journal_name(std::string_view name);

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
  // The file itself (device, inode and birth time where there is one; never the change time,
  // which the batch's renames change); a name holding another file is never touched.
  FileIdentity identity;
  std::vector<std::string> aside_names;  // names taken when neither name could be had
  FileTraits traits;  // accepted instead of the identity under the batch's own names only
};

// Text of a journal that holds entries: a header line, then one record per entry and one
// per aside name. Names are written with their length before them, so any bytes (line feeds
// included) survive, and every record carries a checksum of its own.
std::string journal_text(const std::vector<JournalEntry>& entries);

// The record that adds an aside name to entry number entry (0-based), appended to a journal.
std::string journal_aside_record(std::size_t entry, const std::string& name);

// The record that says the journal's run has ended with no file away from its names.
std::string journal_ended_record();

// What a journal's text says.
struct ParsedJournal {
  bool ours = false;                  // the header is this program's (or a torn prefix of it)
  bool complete = false;              // every byte was read as intact records
  bool ended = false;                 // an intact ended record was read: nothing to recover
  std::vector<JournalEntry> entries;  // the intact records before any damaged one, in order
};

// Reads a journal's text. Never throws on any input: reading stops at the first record that
// is torn, malformed or fails its checksum, or names a file outside the folder (a name with a
// "/", "." or "..", a NUL byte, or too long), and only the records before it are returned.
ParsedJournal parse_journal(std::string_view text);

// The calls a journal makes that a crash-safe run depends on, as a test seam sees them.
enum class JournalCall {
  write,         // bytes written to the journal
  sync_journal,  // the journal flushed to disk
  sync_folder,   // the folder's entries flushed to disk
};
using JournalObserver = std::function<void(JournalCall)>;

// The journal of one running batch or undo, in the folder of the run's handle. open writes and
// flushes it before any file is touched; finish ends it once no file it lists is away from its
// names. A journal left behind (the process died, or the object went without finish) tells the
// next opening of the folder what to undo.
class BatchJournal {
 public:
  // Writes into the folder of dir (not owned); observer, when given, sees every write and flush.
  explicit BatchJournal(int dir, JournalObserver observer = {});
  BatchJournal(const BatchJournal&) = delete;
  BatchJournal& operator=(const BatchJournal&) = delete;
  // Closes the journal; leaves it in place unless finish ran.
  ~BatchJournal();

  // Creates the journal under a fresh name (another one when a name is taken), writes the
  // entries and flushes the file and the folder to disk. Returns false (and leaves no
  // journal) when any of that fails; the run must then rename nothing.
  bool open(const std::vector<JournalEntry>& entries);
  // Records that entry number entry is about to take name, and flushes it. False on failure;
  // the file must then not be given that name.
  bool note_aside(std::size_t entry, const std::string& name);
  // Flushes the folder's entries (the renames made so far) to disk.
  bool flush_folder();
  // Ends the journal: writes and flushes the ended record, removes the journal and flushes the
  // folder. False when any of that failed (a journal that says ended is removed by the next
  // opening).
  bool finish();
  // The journal's name in the folder; empty before open.
  const std::string& name() const { return file_name; }

 private:
  int dir_fd;
  int file_fd = -1;
  std::string file_name;
  JournalObserver observer;
};

// Writes text as a new journal of dir under a fresh name, locked and flushed with its folder.
// Returns the open descriptor (the lock lasts while it is open) and sets name, or -1.
int create_journal(int dir, std::string_view text, std::string& name,
                   const JournalObserver& observer = {});

// Ends the journal open as fd under name in dir: the ended record written and flushed, then the
// name removed (also when the record could not be written) and the folder flushed. Closes fd.
// False when a step failed; a journal left that says ended is removed by the next opening.
bool end_journal(int dir, int fd, const std::string& name, const JournalObserver& observer = {});
