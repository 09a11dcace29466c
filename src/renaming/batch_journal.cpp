#include "renaming/batch_journal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>

#include "renaming/naming_rule.h"
#include "renaming/rename_batch.h"

namespace {

constexpr std::string_view journal_header = "quenbrell-journal 1\n";
// A journal of 100,000 files with the longest names fits many times over.
constexpr std::size_t max_journal_bytes = std::size_t{256} << 20;
// Name the journal is rewritten under before it takes the journal's place.
constexpr const char* rewrite_name = ".quenbrell-journal.new";

std::uint64_t checksum(std::string_view bytes) {
  std::uint64_t h = 1469598103934665603ull;  // FNV-1a
  for (unsigned char c : bytes) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

void put_name(std::string& out, const std::string& name) {
  out += std::to_string(name.size());
  out += ':';
  out += name;
}

// Ends a record with the checksum of everything in it so far and a line feed.
void seal(std::string& out, std::size_t record_start) {
  char hex[17];
  std::snprintf(
      hex, sizeof hex, "%016llx",
      static_cast<unsigned long long>(checksum(std::string_view(out).substr(record_start))));
  out += hex;
  out += '\n';
}

void append_entry(std::string& out, const JournalEntry& e) {
  const std::size_t start = out.size();
  out += "E ";
  out += std::to_string(e.identity.device);
  out += ' ';
  out += std::to_string(e.identity.inode);
  out += ' ';
  out += std::to_string(e.traits.size);
  out += ' ';
  out += std::to_string(e.traits.mtime_ns);
  out += ' ';
  put_name(out, e.old_name);
  out += ' ';
  put_name(out, e.temp_name);
  out += ' ';
  put_name(out, e.final_name);
  out += ' ';
  seal(out, start);
}

void append_aside(std::string& out, std::size_t entry, const std::string& name) {
  const std::size_t start = out.size();
  out += "A ";
  out += std::to_string(entry);
  out += ' ';
  put_name(out, name);
  out += ' ';
  seal(out, start);
}

// Reads the pieces of one record; every reader returns false on anything unexpected.
class Reader {
 public:
  explicit Reader(std::string_view text, std::size_t at) : s(text), pos(at) {}

  bool literal(char c) {
    if (pos >= s.size() || s[pos] != c) return false;
    ++pos;
    return true;
  }
  bool number(std::uint64_t& value) {
    const std::size_t start = pos;
    value = 0;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9' && pos - start < 20) {
      const std::uint64_t digit = static_cast<std::uint64_t>(s[pos] - '0');
      if (value > (UINT64_MAX - digit) / 10) return false;
      value = value * 10 + digit;
      ++pos;
    }
    return pos > start && (pos - start == 1 || s[start] != '0');
  }
  bool signed_number(std::int64_t& value) {
    const bool negative = literal('-');
    std::uint64_t magnitude = 0;
    if (!number(magnitude)) return false;
    if (negative) {
      if (magnitude == 0 || magnitude > std::uint64_t{1} << 63) return false;
      value = static_cast<std::int64_t>(0 - magnitude);
    } else {
      if (magnitude > static_cast<std::uint64_t>(INT64_MAX)) return false;
      value = static_cast<std::int64_t>(magnitude);
    }
    return true;
  }
  bool name(std::string& out) {
    std::uint64_t length = 0;
    if (!number(length) || !literal(':') || length > s.size() - pos) return false;
    out.assign(s.substr(pos, static_cast<std::size_t>(length)));
    pos += static_cast<std::size_t>(length);
    return is_usable_file_name(out);
  }
  // The checksum field and the line feed that end a record begun at start.
  bool sealed(std::size_t start) {
    const std::uint64_t expected = checksum(s.substr(start, pos - start));
    if (s.size() - pos < 17) return false;
    std::uint64_t got = 0;
    for (std::size_t i = 0; i < 16; ++i) {
      const char c = s[pos + i];
      int v;
      if (c >= '0' && c <= '9')
        v = c - '0';
      else if (c >= 'a' && c <= 'f')
        v = c - 'a' + 10;
      else
        return false;
      got = got * 16 + static_cast<std::uint64_t>(v);
    }
    pos += 16;
    return got == expected && literal('\n');
  }
  std::size_t at() const { return pos; }
  bool done() const { return pos == s.size(); }

 private:
  std::string_view s;
  std::size_t pos;
};

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Flushes a file to disk, retrying an interrupted call. A file system that offers no flush
// at all (EINVAL, ENOTSUP) counts as flushed: nothing more can be done there, and refusing
// would make every batch on it impossible.
bool sync_fd(int fd) {
  int rc;
  do rc = ::fsync(fd);
  while (rc != 0 && errno == EINTR);
  return rc == 0 || errno == EINVAL || errno == ENOTSUP || errno == EOPNOTSUPP;
}

// Creates name in dir (failing if anything has that name), writes text and flushes it.
bool write_new_file(int dir, const char* name, std::string_view text) {
  const int fd = ::openat(dir, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const bool ok = write_all(fd, text) && sync_fd(fd);
  if (::close(fd) != 0 || !ok) {
    ::unlinkat(dir, name, 0);
    return false;
  }
  return true;
}

// Takes the journal's lock without waiting. False only when another open journal holds it;
// a file system without such locks lets everyone through.
bool lock_exclusively(int fd) {
  int rc;
  do rc = ::flock(fd, LOCK_EX | LOCK_NB);
  while (rc != 0 && errno == EINTR);
  return rc == 0 || errno != EWOULDBLOCK;
}

// Closes a descriptor when it goes.
struct FdCloser {
  int fd;
  ~FdCloser() {
    if (fd >= 0) ::close(fd);
  }
};

// What stands under a name in dir, as far as telling files apart goes.
struct Seen {
  FileIdentity identity;  // known only when something is there
  FileTraits traits;
};

Seen seen_in(int dir, const std::string& name) {
  struct stat st;
  Seen seen;
  if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return seen;
  seen.identity = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                   true};
  seen.traits = {static_cast<std::uint64_t>(st.st_size),
                 static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
  return seen;
}

FileIdentity identity_in(int dir, const std::string& name) { return seen_in(dir, name).identity; }

// Whether name in dir holds the entry's file: by identity, or, where by_traits (names only the
// batch gives), by size and modification time.
bool holds_file(int dir, const std::string& name, const JournalEntry& e, bool by_traits) {
  const Seen seen = seen_in(dir, name);
  if (!seen.identity.known) return false;
  if (seen.identity == e.identity) return true;
  return by_traits && seen.traits.size == e.traits.size &&
         seen.traits.mtime_ns == e.traits.mtime_ns;
}

// Opens (into journal, locked) and reads the journal of dir: false when there is none, or it
// is no regular file, too large or unreadable; busy when a running batch holds it. Opening
// never blocks, whatever kind of file holds the name.
bool read_journal(int dir, FdCloser& journal, std::string& text, bool& busy) {
  const int fd = ::openat(dir, journal_file_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  journal.fd = fd;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<std::uint64_t>(st.st_size) > max_journal_bytes)
    return false;
  // A batch that is still running (in another process) holds the lock: its journal is not
  // an interrupted one.
  busy = !lock_exclusively(fd);
  if (busy) return true;
  text.clear();
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
    if (text.size() > max_journal_bytes) return false;
  }
  return true;
}

}  // namespace

std::string journal_text(const std::vector<JournalEntry>& entries) {
  std::string out(journal_header);
  for (const auto& e : entries) append_entry(out, e);
  for (std::size_t i = 0; i < entries.size(); ++i)
    for (const auto& name : entries[i].aside_names) append_aside(out, i, name);
  return out;
}

std::string journal_aside_record(std::size_t entry, const std::string& name) {
  std::string out;
  append_aside(out, entry, name);
  return out;
}

ParsedJournal parse_journal(std::string_view text) {
  ParsedJournal out;
  if (text.size() < journal_header.size()) {
    // A journal torn while its header was written: nothing was renamed under it yet.
    out.ours = journal_header.substr(0, text.size()) == text;
    return out;
  }
  if (text.substr(0, journal_header.size()) != journal_header) return out;
  out.ours = true;
  std::size_t pos = journal_header.size();
  try {
    while (pos < text.size()) {
      Reader r(text, pos);
      if (r.literal('E')) {
        JournalEntry e;
        if (!r.literal(' ') || !r.number(e.identity.device) || !r.literal(' ') ||
            !r.number(e.identity.inode) || !r.literal(' ') || !r.number(e.traits.size) ||
            !r.literal(' ') || !r.signed_number(e.traits.mtime_ns) || !r.literal(' ') ||
            !r.name(e.old_name) || !r.literal(' ') || !r.name(e.temp_name) || !r.literal(' ') ||
            !r.name(e.final_name) || !r.literal(' ') || !r.sealed(pos))
          return out;
        e.identity.known = true;
        out.entries.push_back(std::move(e));
      } else if (r.literal('A')) {
        std::uint64_t entry = 0;
        std::string name;
        if (!r.literal(' ') || !r.number(entry) || !r.literal(' ') || !r.name(name) ||
            !r.literal(' ') || !r.sealed(pos) || entry >= out.entries.size())
          return out;
        out.entries[static_cast<std::size_t>(entry)].aside_names.push_back(std::move(name));
      } else {
        return out;
      }
      pos = r.at();
    }
  } catch (...) {
    return out;  // out of memory: what was read so far
  }
  out.complete = true;
  return out;
}

BatchJournal::~BatchJournal() {
  if (file_fd >= 0) ::close(file_fd);
  if (dir_fd >= 0) ::close(dir_fd);
}

bool BatchJournal::open(const std::string& folder, const std::vector<JournalEntry>& entries) {
  if (dir_fd >= 0) return false;
  dir_fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd < 0) return false;
  std::string text;
  try {
    text = journal_text(entries);
  } catch (...) {
    return false;
  }
  file_fd = ::openat(dir_fd, journal_file_name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (file_fd < 0) return false;
  // The lock tells another process that opens the folder meanwhile that this batch is alive.
  // It goes with the process, so a journal left by a killed one is free to recover. Held by
  // someone already: that one is reading the journal just made, and the batch gives way.
  if (!lock_exclusively(file_fd)) {
    ::close(file_fd);
    file_fd = -1;
    return false;
  }
  if (write_all(file_fd, text) && sync_fd(file_fd) && sync_fd(dir_fd)) return true;
  ::close(file_fd);
  file_fd = -1;
  ::unlinkat(dir_fd, journal_file_name, 0);
  sync_fd(dir_fd);
  return false;
}

bool BatchJournal::note_aside(std::size_t entry, const std::string& name) {
  if (file_fd < 0) return false;
  try {
    return write_all(file_fd, journal_aside_record(entry, name)) && sync_fd(file_fd);
  } catch (...) {
    return false;
  }
}

void BatchJournal::flush_folder() {
  if (dir_fd >= 0) sync_fd(dir_fd);
}

void BatchJournal::finish() {
  if (file_fd < 0) return;
  ::close(file_fd);
  file_fd = -1;
  ::unlinkat(dir_fd, journal_file_name, 0);
  sync_fd(dir_fd);
}

RecoveryResult recover_interrupted_batch(const std::string& folder,
                                         const std::function<void(std::size_t)>& before_move) {
  RecoveryResult result;
  std::size_t moves = 0;
  const auto about_to_move = [&] {
    if (before_move) before_move(moves);
    ++moves;
  };
  try {
    // An empty path names no folder (the listing of it fails too), not the working one.
    if (folder.empty()) return result;
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return result;
    FdCloser closer{dir};
    std::string text;
    FdCloser lock{-1};  // held until the journal is rewritten or removed
    bool busy = false;
    if (!read_journal(dir, lock, text, busy)) return result;
    if (busy) {
      result.journal_found = result.batch_running = true;
      return result;
    }
    const ParsedJournal journal = parse_journal(text);
    if (!journal.ours) return result;
    result.journal_found = true;

    const auto path_of = [&folder](const std::string& name) { return folder + "/" + name; };
    // Where each entry's file is now: at home, under one of the batch's names, or unknown.
    struct Tracked {
      const JournalEntry* entry;
      std::string at;          // the name it holds, when away
      bool by_traits = false;  // found by size and modification time, not identity
      bool home = false;
    };
    std::vector<Tracked> away;
    std::vector<const JournalEntry*> home;
    for (const auto& e : journal.entries) {
      // By identity first, under any of its names; only then by size and modification time.
      std::vector<const std::string*> names{&e.temp_name};
      for (auto it = e.aside_names.rbegin(); it != e.aside_names.rend(); ++it)
        names.push_back(&*it);
      names.push_back(&e.final_name);
      const std::string* found = nullptr;
      bool by_traits = false;
      if (!holds_file(dir, e.old_name, e, false)) {
        for (const std::string* name : names)
          if (!found && *name != e.old_name && holds_file(dir, *name, e, false)) found = name;
        if (!found && !holds_file(dir, e.old_name, e, true)) {
          for (const std::string* name : names)
            if (!found && *name != e.old_name && holds_file(dir, *name, e, true)) found = name;
          by_traits = true;
        }
      }
      if (found)
        away.push_back({&e, *found, by_traits});
      else
        home.push_back(&e);  // or under none of its names: either way done
    }

    // Like the batch, in two steps: a file under a name some other file may want back goes
    // to its own temporary name first, so exchanged names come home too.
    for (auto& t : away) {
      if (t.at == t.entry->temp_name) continue;
      about_to_move();
      if (rename_no_replace(path_of(t.at), path_of(t.entry->temp_name)) == 0) {
        t.at = t.entry->temp_name;
      }
    }
    for (bool progress = true; progress;) {
      progress = false;
      for (auto& t : away) {
        if (t.home) continue;
        if (!holds_file(dir, t.at, *t.entry, t.by_traits)) continue;
        about_to_move();
        if (rename_no_replace(path_of(t.at), path_of(t.entry->old_name)) == 0) {
          t.home = progress = true;
          ++result.restored;
          home.push_back(t.entry);
        }
      }
    }
    // A link-and-unlink move cut short leaves the file with a second name of the batch's own
    // making; the file keeps its old name and loses that one.
    for (const JournalEntry* e : home) {
      if (identity_in(dir, e->old_name) != e->identity) continue;
      std::vector<const std::string*> own{&e->temp_name};
      for (const auto& a : e->aside_names) own.push_back(&a);
      for (const std::string* name : own)
        if (*name != e->old_name && identity_in(dir, *name) == e->identity)
          ::unlinkat(dir, name->c_str(), 0);
    }
    sync_fd(dir);

    std::vector<JournalEntry> left;
    for (const auto& t : away) {
      if (t.home) continue;
      JournalEntry e = *t.entry;
      left.push_back(std::move(e));
    }
    result.left = left.size();
    if (left.empty()) {
      ::unlinkat(dir, journal_file_name, 0);
      sync_fd(dir);
      return result;
    }
    // The shorter journal is written whole under another name and then takes the journal's
    // place in one rename, so a crash at any point leaves one intact journal. Replacing is
    // right here: both names are this program's own.
    const std::string rewritten = journal_text(left);
    if (rewritten == text) return result;
    ::unlinkat(dir, rewrite_name, 0);
    if (write_new_file(dir, rewrite_name, rewritten)) {
      if (::renameat(dir, rewrite_name, dir, journal_file_name) != 0)
        ::unlinkat(dir, rewrite_name, 0);
      sync_fd(dir);
    }
  } catch (...) {
    // Out of memory: the journal stays as it was, and the next opening tries again.
  }
  return result;
}
