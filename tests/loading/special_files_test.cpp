// Each defence against special files under an image name, tested on its own: the look before the
// open (a FIFO is never opened), the open that does not block (a file held under a lease lets a
// stop through), and the check that the opened file is the regular file looked at (a FIFO put in
// its place between the look and the open is never read).
#include <fcntl.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <thread>

#include "loading/thumbnail.h"
#include "support/hostile_files.h"
#include "support/test_files.h"

using testing_support::TempDir;

namespace {

using Clock = std::chrono::steady_clock;

// Waits up to timeout for done; true when it came.
bool wait_for(const std::atomic<bool>& done, std::chrono::seconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (!done && Clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  return done;
}

// A write lease held by this process on a file: any other open of the file is refused
// (EWOULDBLOCK) or waited for until the lease goes. The break's signal is ignored meanwhile.
class Lease {
 public:
  explicit Lease(const std::string& path) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGIO, &ignore, &saved_);
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    taken_ = fd_ >= 0 && ::fcntl(fd_, F_SETLEASE, F_WRLCK) == 0;
  }
  ~Lease() {
    release();
    sigaction(SIGIO, &saved_, nullptr);
  }
  bool taken() const { return taken_; }
  // Another open has asked the lease to go.
  bool broken() const { return fd_ >= 0 && ::fcntl(fd_, F_GETLEASE) != F_WRLCK; }
  void release() {
    if (fd_ < 0) return;
    ::fcntl(fd_, F_SETLEASE, F_UNLCK);
    ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
  bool taken_ = false;
  struct sigaction saved_ {};
};

TEST(SpecialFiles, AFifoIsLookedAtButNeverOpened) {
  TempDir dir;
  const std::string fifo = dir / "pipe.png";
  testing_support::make_fifo(fifo);
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, fifo.c_str(), IN_OPEN), 0);

  EXPECT_ANY_THROW(load_thumbnail(fifo, 220));
  // Opening a FIFO, even without blocking, is seen by a writer waiting on it (and a device may
  // act on an open): not one open may have happened.
  char events[4096];
  const ssize_t n = ::read(watch, events, sizeof events);
  EXPECT_LT(n, 0) << "the FIFO was opened";
  ::close(watch);
}

TEST(SpecialFiles, AStopIsSeenWhileAnotherProgramHoldsTheFileUnderALease) {
  TempDir dir;
  const std::string path = dir / "held.png";
  testing_support::write_png(path, 64, 48);
  Lease lease(path);
  if (!lease.taken()) GTEST_SKIP() << "this file system takes no leases";

  std::atomic<int> asked{0};
  std::atomic<bool> done{false};
  bool stopped = false;
  std::thread load([&] {
    try {
      load_thumbnail(path, 220, [&] { return ++asked >= 3; });
    } catch (const DecodeStopped&) {
      stopped = true;
    } catch (...) {
    }
    done = true;
  });
  // An open that waited for the lease would hold the stop up until the holder lets go (the
  // kernel's lease-break time, 45 s by default); the lease goes only after the deadline.
  const bool in_time = wait_for(done, std::chrono::seconds(20));
  lease.release();
  load.join();
  EXPECT_TRUE(in_time) << "the open waited for the lease holder";
  EXPECT_TRUE(stopped);
  EXPECT_GE(asked, 3);
}

TEST(SpecialFiles, AFifoPutInPlaceOfTheFileAfterTheLookIsNeverRead) {
  TempDir dir;
  const std::string path = dir / "photo.png";
  testing_support::write_png(path, 64, 48);
  const std::string png = testing_support::read_bytes(path);
  // The lease holds the decoder's open back after its look at the regular file: the FIFO takes
  // the file's place in that gap, and the lease goes.
  Lease lease(path);
  if (!lease.taken()) GTEST_SKIP() << "this file system takes no leases";

  std::atomic<bool> done{false};
  bool refused = false;
  std::thread load([&] {
    try {
      load_thumbnail(path, 220, [] { return false; });
    } catch (...) {
      refused = true;
    }
    done = true;
  });
  const auto deadline = Clock::now() + std::chrono::seconds(30);
  while (!lease.broken() && Clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(lease.broken()) << "the decoder never tried to open the file";

  // A FIFO holding the picture's bytes, kept open for writing here, so a reader would get them
  // and then wait for more.
  const std::string fifo = dir / "swap";
  testing_support::make_fifo(fifo);
  const int pipe_end = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(pipe_end, 0);
  ASSERT_EQ(::write(pipe_end, png.data(), png.size()), static_cast<ssize_t>(png.size()));
  ASSERT_EQ(::rename(fifo.c_str(), path.c_str()), 0);
  lease.release();

  const bool in_time = wait_for(done, std::chrono::seconds(20));
  int unread = -1;
  ::ioctl(pipe_end, FIONREAD, &unread);
  ::close(pipe_end);  // ends a read that waits for more, so the thread can end
  load.join();
  EXPECT_TRUE(in_time) << "the decoder read the FIFO and waited on it";
  EXPECT_TRUE(refused);
  EXPECT_EQ(unread, static_cast<int>(png.size())) << "bytes were read from the FIFO";
}

}  // namespace
