#include "renaming/folder_moves.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>

#include "renaming/naming_rule.h"
#include "renaming/retry.h"

namespace {

std::int64_t nanoseconds(const struct statx_timestamp& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

bool refuses_flag(int err) {
  return err == EINVAL || err == ENOSYS || err == EOPNOTSUPP || err == ENOTSUP;
}

bool refuses_link(int err) { return err == EPERM || err == EOPNOTSUPP || err == ENOSYS; }

// The same file as far as a look can tell where inode numbers are made up per name (FUSE file
// systems that keep none): the inode, or the size and modification time.
bool looks_like(const FileIdentity& a, const FileIdentity& b) {
  return a.same_inode(b) || (a.known && b.known && a.device == b.device && a.size == b.size &&
                             a.mtime_ns == b.mtime_ns);
}

// Whether the folder's listing holds an entry spelled exactly name.
bool listed(int dir, const std::string& name) {
  bool found = false;
  for_each_entry(dir, [&](std::string_view entry) {
    found = entry == name;
    return !found;
  });
  return found;
}

// Whether the folder's listing holds an entry spelled as name but for the case of its ASCII
// letters.
bool listed_folded(int dir, const std::string& name) {
  const std::string folded = fold_ascii_case(name);
  bool found = false;
  for_each_entry(dir, [&](std::string_view entry) {
    found = fold_ascii_case(std::string(entry)) == folded;
    return !found;
  });
  return found;
}

}  // namespace

bool for_each_entry(int dir, const std::function<bool(std::string_view name)>& each) {
  const int fd =
      retry_interrupted([&] { return ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
  if (fd < 0) return false;
  DIR* d = ::fdopendir(fd);
  if (!d) {
    ::close(fd);
    return false;
  }
  while (const dirent* e = ::readdir(d)) {
    const std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    if (!each(name)) break;
  }
  ::closedir(d);
  return true;
}

std::string swapped_case(const std::string& name) {
  std::string other = name;
  for (char& c : other) {
    if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
      break;
    }
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
      break;
    }
  }
  return other;
}

bool same_file(const FileIdentity& recorded, const FileIdentity& seen) {
  if (!recorded.known) return true;
  if (!recorded.same_inode(seen)) return false;
  if (recorded.has_birth && seen.has_birth) return recorded.birth_ns == seen.birth_ns;
  if (recorded.with_change)
    return recorded.change_ns == seen.change_ns && recorded.size == seen.size &&
           recorded.mtime_ns == seen.mtime_ns;
  return true;
}

FileIdentity identity_of(const struct stat& st) {
  FileIdentity id;
  id.device = static_cast<std::uint64_t>(st.st_dev);
  id.inode = static_cast<std::uint64_t>(st.st_ino);
  id.known = true;
  id.with_change = true;
  id.change_ns = static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
  id.size = static_cast<std::uint64_t>(st.st_size);
  id.mtime_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return id;
}

Looked look_at(int dir, const std::string& name) {
  Looked out;
  struct statx sx;
  if (retry_interrupted([&] {
        return ::statx(dir, name.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME,
                       &sx);
      }) != 0) {
    out.error = errno;
    out.presence =
        (out.error == ENOENT || out.error == ENOTDIR) ? Presence::absent : Presence::unknown;
    return out;
  }
  out.presence = Presence::present;
  FileIdentity& id = out.identity;
  // Encoded as stat encodes st_dev, so the two compare.
  id.device = static_cast<std::uint64_t>(makedev(sx.stx_dev_major, sx.stx_dev_minor));
  id.inode = sx.stx_ino;
  id.known = true;
  id.has_birth = (sx.stx_mask & STATX_BTIME) != 0;
  if (id.has_birth) id.birth_ns = nanoseconds(sx.stx_btime);
  id.with_change = true;
  id.change_ns = nanoseconds(sx.stx_ctime);
  id.size = sx.stx_size;
  id.mtime_ns = nanoseconds(sx.stx_mtime);
  out.mode = sx.stx_mode;
  out.owner = sx.stx_uid;
  out.links = sx.stx_nlink;
  return out;
}

FolderMoves::~FolderMoves() {
  if (owned && dir >= 0) ::close(dir);
}

bool FolderMoves::open(const std::string& folder) {
  if (folder.empty() || (owned && dir >= 0)) return false;
  dir =
      retry_interrupted([&] { return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
  owned = dir >= 0;
  return owned;
}

int FolderMoves::move(const std::string& from, const std::string& to) {
  const char* f = from.c_str();
  const char* t = to.c_str();
  if (method == NoReplaceMethod::automatic &&
      (learned == Way::unknown || learned == Way::no_replace)) {
    if (::renameat2(dir, f, dir, t, RENAME_NOREPLACE) == 0) {
      learned = Way::no_replace;
      return 0;
    }
    const int err = errno;
    if (learned == Way::no_replace || !refuses_flag(err)) return err;
  }
  if (method != NoReplaceMethod::checked_rename && learned != Way::checked_rename) {
    if (::linkat(dir, f, dir, t, 0) == 0) {
      learned = Way::link_unlink;
      if (retry_interrupted([&] { return ::unlinkat(dir, f, 0); }) != 0) {
        const int err = errno;
        ::unlinkat(dir, t, 0);  // keep exactly one name: the one the file had
        return err;
      }
      return 0;
    }
    const int err = errno;
    if (learned == Way::link_unlink || !refuses_link(err)) return err;
    // Links to a file of another user can be refused by the kernel's link protection on any
    // file system; only a refusal for a file of one's own says the file system has no links.
    const Looked source = look(from);
    if (source.presence != Presence::present)
      return source.presence == Presence::absent ? ENOENT : err;
    if (source.owner != ::geteuid() && ::geteuid() != 0) return err;
  }
  learned = Way::checked_rename;
  const Looked source = look(from);
  if (source.presence != Presence::present)
    return source.presence == Presence::absent ? ENOENT : source.error;
  const Looked target = look(to);
  if (target.presence == Presence::unknown) return target.error;
  if (target.presence == Presence::present) {
    // On a folder that folds case the target can be the source's own entry. And a FUSE file
    // system may still answer for a spelling whose file has just left it (the kernel keeps a
    // name it looked up for about a second): there the folder's listing tells whether any
    // entry really holds the name.
    const bool itself = learned_folding() && fold_ascii_case(from) == fold_ascii_case(to);
    const bool stale = learned_folding() && !listed_folded(dir, to);
    if (!itself && !stale) return EEXIST;
  }
  if (retry_interrupted([&] { return ::renameat(dir, f, dir, t); }) != 0) return errno;
  const Looked after = look(to);
  if (after.presence != Presence::present || !looks_like(after.identity, source.identity))
    return EIO;
  return 0;
}

int FolderMoves::remove(const std::string& name) {
  return retry_interrupted([&] { return ::unlinkat(dir, name.c_str(), 0); }) == 0 ? 0 : errno;
}

bool FolderMoves::flush() {
  if (dir < 0) return false;
  if (retry_interrupted([&] { return ::fsync(dir); }) == 0) return true;
  return errno == EINVAL || errno == ENOTSUP || errno == EOPNOTSUPP;
}

bool FolderMoves::folds_case(const std::string& name) {
  if (case_known) return case_folds;
  const std::string other = swapped_case(name);
  if (other == name) return false;
  const Looked own = look(name);
  if (own.presence != Presence::present) return false;
  const Looked seen = look(other);
  case_known = true;
  // Found under the other spelling: the same entry, unless the folder lists that spelling as
  // an entry of its own (a folder that tells case apart holding both).
  case_folds = seen.presence == Presence::present &&
               (seen.identity.same_inode(own.identity) || !listed(dir, other));
  return case_folds;
}

int rename_no_replace(const std::string& from, const std::string& to, NoReplaceMethod method) {
  FolderMoves moves(AT_FDCWD, method);
  return moves.move(from, to);
}

bool folder_folds_case_of(const std::string& folder,
                          const std::unordered_set<std::string>& entry_names) {
  FolderMoves moves;
  if (!moves.open(folder)) return false;
  for (const std::string& name : entry_names) {
    const std::string other = swapped_case(name);
    if (other == name) continue;
    if (entry_names.count(other)) return false;  // both spellings are entries of their own
    return moves.look(name).presence == Presence::present &&
           moves.look(other).presence == Presence::present;
  }
  return false;
}
