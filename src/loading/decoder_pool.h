#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "loading/thumbnail.h"

// The processors this process may run on, at least 1.
std::size_t usable_processors();
// The number of decoder threads for this machine: one per core this process may run on, at
// least 1. They run below the window's priority and share one decode budget, so the window
// stays first and memory bounded however many there are.
std::size_t default_decoder_count();
// The decoder threads a load runs: asked, or default_decoder_count() for 0.
std::size_t decoders_to_use(std::size_t asked);

// Decodes the items 0 .. count-1 of a run on a few threads of its own and hands the results
// back strictly in item order. Decoders run at most look_ahead items ahead of the item last
// taken, so results waiting to be taken stay few. Only the thread that owns the pool calls
// take and cancel; the decoders touch nothing but the pool and what decode touches.
class DecoderPool {
 public:
  // decode(i, cancelled) makes item i's thumbnail; cancelled() turns true once the pool is
  // cancelled, and decode should then give up soon (by throwing). Any exception counts as a
  // failed item.
  using Decode =
      std::function<Thumbnail(std::size_t index, const std::function<bool()>& cancelled)>;

  DecoderPool(std::size_t count, std::size_t threads, std::size_t look_ahead, Decode decode);
  // Cancels and joins every decoder.
  ~DecoderPool();
  DecoderPool(const DecoderPool&) = delete;
  DecoderPool& operator=(const DecoderPool&) = delete;

  // The result of item index, the next one in order (0, 1, 2, ...): waits until it is ready,
  // asking give_up every few milliseconds; returns false when give_up said true first.
  // Otherwise out holds the thumbnail, or nothing when the item failed.
  bool take(std::size_t index, std::optional<Thumbnail>& out, const std::function<bool()>& give_up);
  // Asks every decoder to give up its item and take no more.
  void cancel();

 private:
  void run();

  const std::size_t count_;
  const std::size_t look_ahead_;
  const Decode decode_;
  std::mutex mutex_;
  std::condition_variable work_;                   // a decoder may start another item, or must end
  std::condition_variable ready_;                  // a result has come in
  std::size_t next_ = 0;                           // the next item to hand to a decoder
  std::size_t taken_ = 0;                          // items taken so far
  std::atomic<bool> cancelled_{false};             // set under mutex_ too, for the waits
  std::vector<bool> done_;                         // item i's result has come in
  std::vector<std::optional<Thumbnail>> results_;  // item i's thumbnail, until taken
  std::vector<std::thread> threads_;
};
