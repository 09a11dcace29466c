#include "loading/decoder_pool.h"

#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>

namespace {

// How often a waiting thread looks at its stop question.
constexpr std::chrono::milliseconds kPoll{2};
// How much lower than the rest of the program the decoders run.
constexpr int kDecoderNice = 10;

}  // namespace

std::size_t usable_processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  std::size_t cores = 0;
  if (sched_getaffinity(0, sizeof set, &set) == 0)
    cores = static_cast<std::size_t>(CPU_COUNT(&set));
  if (cores == 0) cores = std::thread::hardware_concurrency();
  return std::max<std::size_t>(cores, 1);
}

std::size_t default_decoder_count() { return usable_processors(); }

std::size_t decoders_to_use(std::size_t asked) {
  return asked > 0 ? asked : default_decoder_count();
}

DecoderPool::DecoderPool(std::size_t count, std::size_t threads, std::size_t look_ahead,
                         Decode decode)
    : count_(count),
      look_ahead_(std::max<std::size_t>(look_ahead, 1)),
      decode_(std::move(decode)),
      done_(count, false),
      results_(count) {
  threads = std::clamp<std::size_t>(threads, 1, std::max<std::size_t>(count, 1));
  if (count == 0) return;
  for (std::size_t t = 0; t < threads; ++t) threads_.emplace_back(&DecoderPool::run, this);
}

DecoderPool::~DecoderPool() {
  cancel();
  for (std::thread& t : threads_) t.join();
}

void DecoderPool::cancel() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    cancelled_ = true;
  }
  work_.notify_all();
}

bool DecoderPool::take(std::size_t index, std::optional<Thumbnail>& out,
                       const std::function<bool()>& give_up) {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!done_[index]) {
    if (give_up && give_up()) return false;
    ready_.wait_for(lock, kPoll);
  }
  out = std::move(results_[index]);
  results_[index].reset();
  taken_ = index + 1;
  lock.unlock();
  work_.notify_all();
  return true;
}

void DecoderPool::run() {
  // Decoders yield to the UI thread: when the cores are all busy, the window still gets its
  // turn at once, and the decoders take the time it leaves.
  const int tid = static_cast<int>(::syscall(SYS_gettid));
  errno = 0;
  const int nice_now = ::getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
  if (errno == 0)
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), std::min(nice_now + kDecoderNice, 19));
  const std::function<bool()> cancelled = [this] { return cancelled_.load(); };
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    work_.wait(lock,
               [this] { return cancelled_ || next_ >= count_ || next_ < taken_ + look_ahead_; });
    if (cancelled_ || next_ >= count_) return;
    const std::size_t index = next_++;
    lock.unlock();
    std::optional<Thumbnail> result;
    try {
      result = decode_(index, cancelled);
    } catch (...) {
      // A failed or abandoned item: no thumbnail.
    }
    lock.lock();
    results_[index] = std::move(result);
    done_[index] = true;
    ready_.notify_all();
  }
}
