#pragma once

// A shim between the program and the C library's calls that change a folder: renames
// (rename, renameat, renameat2), links (link, linkat), removals (unlink, unlinkat), flushes
// (fsync, fdatasync, syncfs), writes (write, pwrite, writev) and the creation of files (open
// and openat with O_CREAT). It counts those calls, acts at a chosen one (stops the process
// there with SIGSTOP, so that whoever watches it can kill it, or makes that one call fail with
// an errno value), keeps a trace of them, and can make the file system look like one that
// refuses RENAME_NOREPLACE (a network share, most FUSE file systems) or that refuses links too
// (exFAT or FAT through FUSE).
//
// It comes in two forms built from the same source:
// - libquenbrell_fs_shim.so, for LD_PRELOAD into a process of its own, set up by the
//   environment (see below), for the whole process;
// - the static library quenbrell_fs_shim_linked, linked into a test, where each thread sets
//   itself up with FsShimScope and other threads are left alone.
//
// Environment of the preloaded form:
//   QUENBRELL_FS        native | no_noreplace | no_link   (default native)
//   QUENBRELL_FS_AT     the 0-based number of the counted call to act at (default none)
//   QUENBRELL_FS_FAULT  stop | EIO | ENOSPC | any errno number   (default stop)
//   QUENBRELL_FS_TRACE  file that gets one line per counted call (default none)
//   QUENBRELL_FS_ARMED  1: count from the start of the process; otherwise counting starts
//                       when the process calls quenbrell_fs_shim_arm (found with dlsym)

#include <string>

// How the file system under the shim behaves.
enum class FsMedium {
  native,        // as it is
  no_noreplace,  // renameat2 with any flag fails with EINVAL, as on NFS and most FUSE mounts
  no_link,       // that, and link or linkat fail with EPERM, as on exFAT or FAT through FUSE
};

// Name of a medium as QUENBRELL_FS spells it.
const char* fs_medium_name(FsMedium medium);

// What the shim does at one chosen call.
struct FsFault {
  long at = -1;   // the 0-based number of the counted call; -1: none
  int error = 0;  // errno value that call fails with, without being made; 0: SIGSTOP before it
  bool from_then_on = false;  // every later counted call fails with error too (a lost device)
  // Instead of failing or stopping: another program creates this file (a full path, kept
  // alive by the caller) just before the call is made, if nothing has that name yet.
  const char* intruder = nullptr;
};

// Sets up the calling thread of a process that links the shim, for the life of the object:
// its calls are counted from 0 and traced, the medium is emulated, and the fault acts. Other
// threads are not affected. Scopes do not nest.
class FsShimScope {
 public:
  explicit FsShimScope(FsMedium medium, FsFault fault = {});
  ~FsShimScope();
  FsShimScope(const FsShimScope&) = delete;
  FsShimScope& operator=(const FsShimScope&) = delete;

  // Counted calls so far.
  long calls() const;
  // Whether the fault's call came.
  bool fault_reached() const;
  // One line per counted call: "3 renameat2(dir 5, "a.png", dir 5, "__tmp_0.png",
  // RENAME_NOREPLACE) = -1 EINVAL"; the faulty one is marked.
  const std::string& trace() const;

 private:
  void* previous;
};

// The entry points of the preloaded form, for dlsym(RTLD_DEFAULT, ...).
extern "C" {
// Starts (again) counting from 0 in this process, with the fault of the environment.
void quenbrell_fs_shim_arm();
// Counted calls since the last arm.
long quenbrell_fs_shim_calls();
}
