#include "renaming/batch_journal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>

#include "renaming/naming_rule.h"
#include "renaming/retry.h"

namespace {

constexpr std::string_view journal_header = "quenbrell-journal 2\n";
// The header of the journals before birth times were kept; still read.
constexpr std::string_view journal_header_v1 = "quenbrell-journal 1\n";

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
  out += e.identity.has_birth ? '1' : '0';
  out += ' ';
  out += std::to_string(e.identity.has_birth ? e.identity.birth_ns : 0);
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

void append_ended(std::string& out) {
  const std::size_t start = out.size();
  out += "Z ";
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

void notify(const JournalObserver& observer, JournalCall call) {
  if (observer) observer(call);
}

bool write_all(int fd, std::string_view data, const JournalObserver& observer) {
  while (!data.empty()) {
    const ssize_t n = retry_interrupted([&] { return ::write(fd, data.data(), data.size()); });
    if (n < 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  notify(observer, JournalCall::write);
  return true;
}

// Flushes a file to disk. A file system that offers no flush at all (EINVAL, ENOTSUP) counts
// as flushed: nothing more can be done there, and refusing would make every batch on it
// impossible.
bool sync_fd(int fd, const JournalObserver& observer, JournalCall call) {
  const int rc = retry_interrupted([&] { return ::fsync(fd); });
  if (rc != 0 && errno != EINVAL && errno != ENOTSUP && errno != EOPNOTSUPP) return false;
  notify(observer, call);
  return true;
}

// Takes the journal's lock without waiting. False only when another open journal holds it;
// a file system without such locks lets everyone through.
bool lock_exclusively(int fd) {
  return retry_interrupted([&] { return ::flock(fd, LOCK_EX | LOCK_NB); }) == 0 ||
         errno != EWOULDBLOCK;
}

// A fresh journal name for this process: its number and a count.
std::string fresh_name() {
  static std::atomic<unsigned long> count{0};
  return std::string(journal_name_prefix) + "-" + std::to_string(::getpid()) + "-" +
         std::to_string(count++);
}

}  // namespace

bool is_journal_name(std::string_view name) {
  return name.substr(0, journal_name_prefix.size()) == journal_name_prefix;
}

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

std::string journal_ended_record() {
  std::string out;
  append_ended(out);
  return out;
}

ParsedJournal parse_journal(std::string_view text) {
  ParsedJournal out;
  if (text.size() < journal_header.size()) {
    // A journal torn while its header was written: nothing was renamed under it yet.
    out.ours = journal_header.substr(0, text.size()) == text ||
               journal_header_v1.substr(0, text.size()) == text;
    return out;
  }
  const bool v1 = text.substr(0, journal_header.size()) == journal_header_v1;
  if (!v1 && text.substr(0, journal_header.size()) != journal_header) return out;
  out.ours = true;
  std::size_t pos = journal_header.size();
  try {
    while (pos < text.size()) {
      Reader r(text, pos);
      if (r.literal('E')) {
        JournalEntry e;
        std::uint64_t birth_flag = 0;
        if (!r.literal(' ') || !r.number(e.identity.device) || !r.literal(' ') ||
            !r.number(e.identity.inode) || !r.literal(' '))
          return out;
        if (!v1 && (!r.number(birth_flag) || birth_flag > 1 || !r.literal(' ') ||
                    !r.signed_number(e.identity.birth_ns) || !r.literal(' ')))
          return out;
        if (!r.number(e.traits.size) || !r.literal(' ') || !r.signed_number(e.traits.mtime_ns) ||
            !r.literal(' ') || !r.name(e.old_name) || !r.literal(' ') || !r.name(e.temp_name) ||
            !r.literal(' ') || !r.name(e.final_name) || !r.literal(' ') || !r.sealed(pos))
          return out;
        e.identity.known = true;
        e.identity.has_birth = birth_flag == 1;
        if (!e.identity.has_birth) e.identity.birth_ns = 0;
        e.identity.size = e.traits.size;
        e.identity.mtime_ns = e.traits.mtime_ns;
        out.entries.push_back(std::move(e));
      } else if (r.literal('A')) {
        std::uint64_t entry = 0;
        std::string name;
        if (!r.literal(' ') || !r.number(entry) || !r.literal(' ') || !r.name(name) ||
            !r.literal(' ') || !r.sealed(pos) || entry >= out.entries.size())
          return out;
        out.entries[static_cast<std::size_t>(entry)].aside_names.push_back(std::move(name));
      } else if (r.literal('Z')) {
        if (!r.literal(' ') || !r.sealed(pos)) return out;
        out.ended = true;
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

int create_journal(int dir, std::string_view text, std::string& name,
                   const JournalObserver& observer) {
  int fd = -1;
  for (int attempt = 0; attempt < 1000 && fd < 0; ++attempt) {
    name = fresh_name();
    fd = retry_interrupted([&] {
      return ::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                      0600);
    });
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return -1;
  // The lock tells another process that opens the folder meanwhile that this run is alive.
  // It goes with the process, so a journal left by a killed one is free to recover. Held by
  // someone already: that one is reading the journal just made, and the run gives way.
  bool ok = lock_exclusively(fd) && write_all(fd, text, observer) &&
            sync_fd(fd, observer, JournalCall::sync_journal) &&
            sync_fd(dir, observer, JournalCall::sync_folder);
  if (ok) {
    // A recovery in another process that read the journal before it was locked may have
    // taken it for a torn one and removed it: the name must still be this file.
    struct stat named, open_file;
    ok = ::fstatat(dir, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
         ::fstat(fd, &open_file) == 0 && named.st_dev == open_file.st_dev &&
         named.st_ino == open_file.st_ino;
  }
  if (ok) return fd;
  ::close(fd);
  ::unlinkat(dir, name.c_str(), 0);
  sync_fd(dir, observer, JournalCall::sync_folder);
  name.clear();
  return -1;
}

bool end_journal(int dir, int fd, const std::string& name, const JournalObserver& observer) {
  bool ok = false;
  try {
    ok = write_all(fd, journal_ended_record(), observer) &&
         sync_fd(fd, observer, JournalCall::sync_journal);
  } catch (...) {
  }
  ::close(fd);
  // The removal is tried even when the record could not be written (a full disk): once it
  // succeeds, nothing is left to take the run back.
  const bool removed = retry_interrupted([&] { return ::unlinkat(dir, name.c_str(), 0); }) == 0;
  return sync_fd(dir, observer, JournalCall::sync_folder) && ok && removed;
}

BatchJournal::BatchJournal(int dir, JournalObserver calls)
    : dir_fd(dir), observer(std::move(calls)) {}

BatchJournal::~BatchJournal() {
  if (file_fd >= 0) ::close(file_fd);
}

bool BatchJournal::open(const std::vector<JournalEntry>& entries) {
  if (file_fd >= 0 || dir_fd < 0) return false;
  try {
    file_fd = create_journal(dir_fd, journal_text(entries), file_name, observer);
  } catch (...) {
    return false;
  }
  return file_fd >= 0;
}

bool BatchJournal::note_aside(std::size_t entry, const std::string& name) {
  if (file_fd < 0) return false;
  try {
    return write_all(file_fd, journal_aside_record(entry, name), observer) &&
           sync_fd(file_fd, observer, JournalCall::sync_journal);
  } catch (...) {
    return false;
  }
}

bool BatchJournal::flush_folder() {
  return dir_fd >= 0 && sync_fd(dir_fd, observer, JournalCall::sync_folder);
}

bool BatchJournal::finish() {
  if (file_fd < 0) return false;
  const int fd = file_fd;
  file_fd = -1;
  return end_journal(dir_fd, fd, file_name, observer);
}
