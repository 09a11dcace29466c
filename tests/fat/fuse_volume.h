#pragma once

#include <sys/types.h>

#include <ostream>
#include <string>

#include "support/test_files.h"

// A FAT file system in an image file, made for the test and mounted through FUSE for the life
// of the object, as a memory card from a camera is on a desktop without kernel drivers:
// - vfat: mkfs.vfat (FAT32) mounted with fusefat;
// - exfat: mkfs.exfat mounted with exfat-fuse, on a loop device of the image (exfat-fuse run by
//   root wants a block device).
// Both are case-insensitive and keep the case given, and neither offers RENAME_NOREPLACE
// (EINVAL) nor links (EPERM). The FUSE process is a child of this one: it gets SIGTERM (and
// unmounts) should this process die, the loop device goes with its last user, and the
// destructor unmounts and waits for it, so nothing stays mounted however a test ends.
class FuseVolume {
 public:
  enum class Kind { vfat, exfat };

  explicit FuseVolume(Kind kind);
  ~FuseVolume();
  FuseVolume(const FuseVolume&) = delete;
  FuseVolume& operator=(const FuseVolume&) = delete;

  // What why_not begins with, for CTest to report a test run without a volume as skipped.
  static constexpr const char* no_volume_message = "no FUSE volume could be made here";

  // Whether the volume is mounted; when not, why_not says plainly why (no /dev/fuse, a tool
  // missing, the mount failed).
  bool mounted() const { return is_mounted; }
  const std::string& why_not() const { return reason; }
  // The mount point: the volume's root folder.
  const std::string& path() const { return mount_point; }
  // A new, empty folder on the volume.
  std::string new_folder(const std::string& name) const;
  // Waits (polling, against a generous deadline) until folder holds none of the entries FUSE
  // keeps for a file removed while still open (".fuse_hidden..."): a killed process's files
  // are let go by the FUSE process a moment after it has died.
  static void settle(const std::string& folder);

  static const char* kind_name(Kind kind) { return kind == Kind::vfat ? "vfat" : "exfat"; }

 private:
  bool mount(Kind kind);
  void unmount();

  testing_support::TempDir work;
  std::string image = work / "card.img";
  std::string mount_point = work / "card";
  pid_t daemon = -1;
  int loop_fd = -1;
  bool is_mounted = false;
  std::string reason;
};

// The kind's name in test names and messages.
inline void PrintTo(FuseVolume::Kind kind, std::ostream* os) { *os << FuseVolume::kind_name(kind); }
