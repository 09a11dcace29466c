/*
 * Formats an image file as FAT32 or exFAT, mounts it through a FUSE program run as a child
 * process, and takes it all down again. The constructor calls mount, which finds the tools, makes
 * and formats the image, attaches a loop device for exFAT, starts the mounter and polls until
 * statfs reports a FUSE file system. A step that fails leaves its text in reason, and unmount then
 * clears up whatever had been set up by then. daemon and loop_fd carry that state between the two,
 * with -1 meaning there is nothing to release.
 */
#include "fuse_volume.h"

#include <fcntl.h>
#include <linux/loop.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

extern char** environ;

namespace {

constexpr long fuse_magic = 0x65735546;  // statfs f_type of a FUSE mount

// Full path of a program on PATH or in the system folders, or "".
std::string find_program(const std::string& name) {
  std::string dirs = std::getenv("PATH") ? std::getenv("PATH") : "";
  dirs += ":/usr/sbin:/sbin:/usr/bin:/bin";
  std::size_t start = 0;
  // The bound is inclusive and find's npos is cut to the length, so the last piece is looked at
  // too: for "/a:/b" (length 5) the pieces are "/a" at 0 and "/b" at 3, then start is 6 and the
  // loop ends.
  while (start <= dirs.size()) {
    const std::size_t end = std::min(dirs.find(':', start), dirs.size());
    const std::string dir = dirs.substr(start, end - start);
    if (!dir.empty() && ::access((dir + "/" + name).c_str(), X_OK) == 0) return dir + "/" + name;
    start = end + 1;
  }
  return "";
}

// The pointers lead into the strings of args, so args must outlive the result and stay unchanged
// while it is in use. The closing null is what exec needs to find the end.
std::vector<char*> argv_of(std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return argv;
}

// Waits for a child until deadline; true when it ended (status set).
bool wait_for(pid_t pid, int& status, std::chrono::seconds within) {
  const auto deadline = std::chrono::steady_clock::now() + within;
  for (;;) {
    const pid_t got = ::waitpid(pid, &status, WNOHANG);
    // An error such as ECHILD ends the wait as well, since polling on could not change it.
    if (got == pid || (got < 0 && errno != EINTR)) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// Runs a program with no input and its output thrown away; its exit status, or -1.
int run_quietly(std::vector<std::string> args) {
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  ::posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  ::posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  std::vector<char*> argv = argv_of(args);
  // posix_spawn does not search PATH, so the first argument has to be a full path, as find_program
  // returns.
  const int rc = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  ::posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  // A program that overruns is killed and then reaped, so it leaves no zombie, and it counts as
  // failed.
  if (!wait_for(pid, status, std::chrono::seconds(120))) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Starts a program that stays in the foreground, quiet, and gets SIGTERM when the thread that
// started it ends (with the process, however it ends).
pid_t start_daemon(std::vector<std::string> args) {
  // Built before the fork because it allocates memory, which the child of a process with several
  // threads must not do.
  std::vector<char*> argv = argv_of(args);
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  // Only async-signal-safe calls from here on.
  ::prctl(PR_SET_PDEATHSIG, SIGTERM);
  // The parent may have died before prctl took effect, and then no signal would ever come. A
  // changed parent pid shows that, and the child leaves by itself.
  if (::getppid() != parent) ::_exit(126);
  const int null = ::open("/dev/null", O_RDWR);
  if (null >= 0) {
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
  }
  ::execv(argv[0], argv.data());
  ::_exit(127);
}

bool is_fuse_mount(const std::string& path) {
  struct statfs st;
  return ::statfs(path.c_str(), &st) == 0 && static_cast<long>(st.f_type) == fuse_magic;
}

// Attaches image to a free loop device that detaches itself once its last user closes it.
// Returns the open device (and its path), or -1.
int attach_loop(const std::string& image, std::string& device, std::string& reason) {
  const int control = ::open("/dev/loop-control", O_RDWR | O_CLOEXEC);
  if (control < 0) {
    reason = "/dev/loop-control cannot be opened (" + std::string(std::strerror(errno)) +
             "): no loop device for the exFAT image";
    return -1;
  }
  const int file = ::open(image.c_str(), O_RDWR | O_CLOEXEC);
  int loop = -1;
  // LOOP_CTL_GET_FREE names a free device without reserving it, so another process can take it
  // before LOOP_CONFIGURE. Each further attempt asks for a new number.
  for (int attempt = 0; attempt < 20 && loop < 0 && file >= 0; ++attempt) {
    const int n = ::ioctl(control, LOOP_CTL_GET_FREE);
    if (n < 0) break;
    device = "/dev/loop" + std::to_string(n);
    const int fd = ::open(device.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) continue;
    loop_config config;
    std::memset(&config, 0, sizeof config);
    config.fd = static_cast<unsigned>(file);
    // With this flag the kernel detaches the device at its last close, so the caller must keep the
    // returned descriptor open until the mounter has opened the device itself.
    config.info.lo_flags = LO_FLAGS_AUTOCLEAR;
    if (::ioctl(fd, LOOP_CONFIGURE, &config) == 0) {
      loop = fd;
    } else {
      ::close(fd);  // taken by someone else meanwhile: another one
    }
  }
  // The attached loop device holds its own reference to the image, so this descriptor is no longer
  // needed.
  if (file >= 0) ::close(file);
  ::close(control);
  if (loop < 0) reason = "no loop device could be attached to the exFAT image";
  return loop;
}

}  // namespace

FuseVolume::FuseVolume(Kind kind) {
  std::filesystem::create_directory(mount_point);
  is_mounted = mount(kind);
  if (is_mounted) return;
  reason = std::string(no_volume_message) + " (" + kind_name(kind) + "): " + reason;
  unmount();
}

// Members are destroyed after this body, so the volume is unmounted before work, the folder
// holding the image and the mount point, goes.
FuseVolume::~FuseVolume() { unmount(); }

std::string FuseVolume::new_folder(const std::string& name) const {
  const std::string folder = mount_point + "/" + name;
  ::mkdir(folder.c_str(), 0755);
  return folder;
}

void FuseVolume::settle(const std::string& folder) {
  const auto hidden = [&folder] {
    // With an error code, a folder that cannot be opened gives an empty iteration and so counts as
    // settled.
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
      if (entry.path().filename().string().rfind(".fuse_hidden", 0) == 0) return true;
    return false;
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (hidden() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

bool FuseVolume::mount(Kind kind) {
  if (::access("/dev/fuse", R_OK | W_OK) != 0) {
    reason = "/dev/fuse is missing or not usable (" + std::string(std::strerror(errno)) +
             "), so no FUSE file system can be mounted and nothing on it was tested";
    return false;
  }
  const char* mkfs_name = kind == Kind::vfat ? "mkfs.vfat" : "mkfs.exfat";
  const char* mounter_name = kind == Kind::vfat ? "fusefat" : "mount.exfat-fuse";
  const std::string mkfs = find_program(mkfs_name);
  const std::string mounter = find_program(mounter_name);
  const std::string fusermount = find_program("fusermount");
  for (const auto& [path, name] : {std::pair{mkfs, mkfs_name}, std::pair{mounter, mounter_name},
                                   std::pair{fusermount, "fusermount"}}) {
    if (path.empty()) {
      reason = std::string(name) + " is not installed (see scripts/packages.txt)";
      return false;
    }
  }
  {
    const int fd = ::open(image.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    // Extends the empty file to 40 MiB (40 << 20 = 41943040 bytes) without writing any data.
    const bool sized = fd >= 0 && ::ftruncate(fd, off_t{40} << 20) == 0;
    if (fd >= 0) ::close(fd);
    if (!sized) {
      reason = "the image file could not be made";
      return false;
    }
  }
  // Without -F 32, mkfs.vfat would choose a smaller FAT type for an image of this size.
  const int made = kind == Kind::vfat ? run_quietly({mkfs, "-F", "32", "-n", "QUENBRELL", image})
                                      : run_quietly({mkfs, "-L", "QUENBRELL", image});
  if (made != 0) {
    reason = std::string(mkfs_name) + " failed on the image";
    return false;
  }
  if (kind == Kind::vfat) {
    // -f here, and -d for exFAT below, keep the mounter in the foreground, so the pid kept in
    // daemon is that of the process serving the volume.
    daemon = start_daemon({mounter, "-f", "-o", "rw+", image, mount_point});
  } else {
    std::string device;
    loop_fd = attach_loop(image, device, reason);
    if (loop_fd < 0) return false;
    daemon = start_daemon({mounter, "-d", device, mount_point});
  }
  if (daemon < 0) {
    reason = std::string(mounter_name) + " could not be started";
    return false;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!is_fuse_mount(mount_point)) {
    int status = 0;
    // A failed exec also shows up here, as a child that ended with 127. It has been reaped by this
    // call, so daemon is reset to keep unmount from waiting for or signalling a pid that is no
    // longer ours.
    if (::waitpid(daemon, &status, WNOHANG) == daemon) {
      daemon = -1;
      reason = std::string(mounter_name) + " ended without mounting the image";
      return false;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      reason = std::string(mounter_name) + " did not mount the image in time";
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // The FUSE process holds the loop device now; it detaches when that one lets it go.
  if (loop_fd >= 0) {
    ::close(loop_fd);
    loop_fd = -1;
  }
  return true;
}

// Every step checks its own state first, so this works after a mount that stopped half-way, and a
// second call from the destructor finds nothing left to do.
void FuseVolume::unmount() {
  const std::string fusermount = find_program("fusermount");
  if (is_fuse_mount(mount_point) && !fusermount.empty())
    run_quietly({fusermount, "-u", mount_point});
  if (daemon > 0) {
    int status = 0;
    // A normal unmount makes the FUSE process end by itself, with time to finish writing the
    // image. Force comes only after 20 seconds: SIGTERM first, and SIGKILL 10 seconds later.
    if (!wait_for(daemon, status, std::chrono::seconds(20))) {
      // Still busy: detach it lazily and end the process.
      if (!fusermount.empty()) run_quietly({fusermount, "-u", "-z", mount_point});
      ::kill(daemon, SIGTERM);
      if (!wait_for(daemon, status, std::chrono::seconds(10))) {
        ::kill(daemon, SIGKILL);
        ::waitpid(daemon, &status, 0);
      }
    }
    daemon = -1;
  }
  // Still open only when mount failed after attaching the device, since a successful mount closes
  // it.
  if (loop_fd >= 0) {
    ::ioctl(loop_fd, LOOP_CLR_FD, 0);
    ::close(loop_fd);
    loop_fd = -1;
  }
  is_mounted = false;
}
