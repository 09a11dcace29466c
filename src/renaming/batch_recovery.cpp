#include "renaming/batch_recovery.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "renaming/batch_journal.h"
#include "renaming/retry.h"

namespace {

// Closes a descriptor when it goes.
struct FdCloser {
  int fd = -1;
  ~FdCloser() {
    if (fd >= 0) ::close(fd);
  }
};

// The names of the folder's journals and how many entries the folder has.
struct Listing {
  std::vector<std::string> journals;
  std::size_t entries = 0;
};

Listing list_folder(int dir) {
  Listing out;
  for_each_entry(dir, [&out](std::string_view name) {
    ++out.entries;
    if (is_journal_name(name)) out.journals.emplace_back(name);
    return true;
  });
  // Plain byte order: the journals are taken in an order that does not depend on the listing.
  std::sort(out.journals.begin(), out.journals.end());
  return out;
}

enum class Opened { read, busy, left_alone };

// Opens (into journal, locked, for reading and for its ended record) and reads the journal name
// of dir, at most budget bytes of it.
// Only a regular file of the user's own is read; opening never follows a link and never
// blocks, whatever kind of file holds the name.
Opened read_journal(int dir, const std::string& name, std::size_t budget, FdCloser& journal,
                    std::string& text) {
  const int fd = retry_interrupted(
      [&] { return ::openat(dir, name.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC); });
  if (fd < 0) return Opened::left_alone;
  journal.fd = fd;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
      static_cast<std::uint64_t>(st.st_size) > budget)
    return Opened::left_alone;
  // A run that is still going (in another process) holds the lock: its journal is not an
  // interrupted one.
  if (retry_interrupted([&] { return ::flock(fd, LOCK_EX | LOCK_NB); }) != 0 &&
      errno == EWOULDBLOCK)
    return Opened::busy;
  text.clear();
  char buffer[65536];
  for (;;) {
    const ssize_t n = retry_interrupted([&] { return ::read(fd, buffer, sizeof buffer); });
    if (n < 0) return Opened::left_alone;
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
    // Grown since it was looked at: not read past what the folder can hold.
    if (text.size() > budget) return Opened::left_alone;
  }
  return Opened::read;
}

// Recovers the files of one journal's entries through moves. Returns the entries left.
std::vector<JournalEntry> recover_entries(FolderMoves& moves, const ParsedJournal& journal,
                                          RecoveryResult& result,
                                          const std::function<void()>& about_to_move) {
  // Whether name holds the entry's file: by identity, or, where by_traits (names only the run
  // gives), by size and modification time.
  const auto holds_file = [&](const std::string& name, const JournalEntry& e, bool by_traits) {
    const Looked seen = moves.look(name);
    if (seen.presence != Presence::present) return false;
    if (same_file(e.identity, seen.identity)) return true;
    return by_traits && seen.identity.size == e.traits.size &&
           seen.identity.mtime_ns == e.traits.mtime_ns;
  };
  // A link-and-unlink move cut short leaves the file under two of the run's names. Keeps the one
  // the move came from (the old name, then the temporary name, then the newest aside name) and
  // removes exactly the others that are the same inode as the one kept.
  const auto drop_second_links = [&](const JournalEntry& e) {
    std::vector<const std::string*> names{&e.old_name, &e.temp_name};
    for (auto it = e.aside_names.rbegin(); it != e.aside_names.rend(); ++it) names.push_back(&*it);
    names.push_back(&e.final_name);
    const std::string* kept = nullptr;
    FileIdentity kept_id;
    for (const std::string* name : names) {
      const Looked seen = moves.look(*name);
      if (seen.presence != Presence::present || !same_file(e.identity, seen.identity)) continue;
      if (!kept) {
        kept = name;
        kept_id = seen.identity;
      } else if (*name != *kept && seen.identity.same_inode(kept_id) && seen.links > 1) {
        moves.remove(*name);
      }
    }
  };

  // Where each entry's file is now: at home, under one of the run's names, or unknown.
  struct Tracked {
    const JournalEntry* entry;
    std::string at;          // the name it holds, when away
    bool by_traits = false;  // found by size and modification time, not identity
    bool home = false;
  };
  std::vector<Tracked> away;
  for (const auto& e : journal.entries) {
    drop_second_links(e);
    if (holds_file(e.old_name, e, false)) continue;
    // By identity first, under any of its names; only then, under the run's own names, by
    // size and modification time.
    std::vector<const std::string*> own{&e.temp_name};
    for (auto it = e.aside_names.rbegin(); it != e.aside_names.rend(); ++it) own.push_back(&*it);
    const std::string* found = nullptr;
    bool by_traits = false;
    for (const std::string* name : own)
      if (!found && *name != e.old_name && holds_file(*name, e, false)) found = name;
    if (!found && e.final_name != e.old_name && holds_file(e.final_name, e, false))
      found = &e.final_name;
    if (!found) {
      for (const std::string* name : own)
        if (!found && *name != e.old_name && holds_file(*name, e, true)) found = name;
      by_traits = found != nullptr;
    }
    if (found) away.push_back({&e, *found, by_traits});
    // Else under none of its names: no longer the run's to move.
  }

  // Like the run, in two steps: a file under a name some other file may want back goes to
  // its own temporary name first, so exchanged names come home too.
  for (auto& t : away) {
    if (t.at == t.entry->temp_name) continue;
    if (moves.look(t.entry->temp_name).presence != Presence::absent) continue;
    about_to_move();
    if (moves.move(t.at, t.entry->temp_name) == 0) t.at = t.entry->temp_name;
  }
  for (bool progress = true; progress;) {
    progress = false;
    for (auto& t : away) {
      if (t.home) continue;
      if (!holds_file(t.at, *t.entry, t.by_traits)) continue;
      about_to_move();
      if (moves.move(t.at, t.entry->old_name) == 0) {
        t.home = progress = true;
        ++result.restored;
      }
    }
  }
  // A file that could not come home (another file holds its old name) and that the run had
  // given a name aside goes back to the newest of those: a temporary name is no place to wait,
  // and every later opening would find it there again.
  for (auto& t : away) {
    if (t.home || t.at != t.entry->temp_name || t.entry->aside_names.empty()) continue;
    if (!holds_file(t.at, *t.entry, t.by_traits)) continue;
    const std::string& aside = t.entry->aside_names.back();
    about_to_move();
    if (moves.move(t.at, aside) == 0) t.at = aside;
  }
  for (const auto& e : journal.entries) drop_second_links(e);
  moves.flush();

  std::vector<JournalEntry> left;
  for (const auto& t : away)
    if (!t.home) left.push_back(*t.entry);
  return left;
}

}  // namespace

RecoveryResult recover_interrupted_batch(const std::string& folder,
                                         const std::function<void(std::size_t)>& before_move,
                                         NoReplaceMethod method) {
  RecoveryResult result;
  std::size_t move_count = 0;
  const std::function<void()> about_to_move = [&] {
    if (before_move) before_move(move_count);
    ++move_count;
  };
  try {
    FolderMoves moves(method);
    if (!moves.open(folder)) return result;
    const Listing listing = list_folder(moves.fd());
    std::size_t budget = listing.entries * journal_bytes_per_folder_entry;
    for (const std::string& name : listing.journals) {
      FdCloser journal;  // locked until the journal is ended or rewritten
      std::string text;
      const Opened opened = read_journal(moves.fd(), name, budget, journal, text);
      if (opened == Opened::left_alone) {
        ++result.left_alone;
        continue;
      }
      if (opened == Opened::busy) {
        result.journal_found = result.batch_running = true;
        continue;
      }
      budget -= text.size();
      const ParsedJournal parsed = parse_journal(text);
      if (!parsed.ours) {
        ++result.left_alone;
        continue;
      }
      result.journal_found = true;
      if (parsed.ended || parsed.entries.empty()) {
        // Its run ended with every file at a name of its own and only the removal failed, or it
        // was cut short before it listed a file: nothing to take back. (An ended record is not
        // appended to such a journal: after a torn header it would make the text no journal.)
        if (moves.remove(name) == 0) moves.flush();
        continue;
      }
      const std::vector<JournalEntry> left = recover_entries(moves, parsed, result, about_to_move);
      result.left += left.size();
      if (left.empty()) {
        const int fd = journal.fd;
        journal.fd = -1;
        end_journal(moves.fd(), fd, name);
        continue;
      }
      // The shorter journal is written whole under a fresh name before the old one ends, so a
      // crash at any point leaves an intact journal of every file still away.
      const std::string rewritten = journal_text(left);
      if (rewritten == text) continue;
      std::string fresh;
      const int fd = create_journal(moves.fd(), rewritten, fresh);
      if (fd < 0) continue;
      ::close(fd);
      const int old_fd = journal.fd;
      journal.fd = -1;
      end_journal(moves.fd(), old_fd, name);
    }
  } catch (...) {
    // Out of memory: the journals stay as they were, and the next opening tries again.
  }
  return result;
}
