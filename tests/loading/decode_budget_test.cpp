// The budgets of a decode, at their edges: the memory one decode may take, the work one JPEG
// may take, the memory decodes running together may hold (given back on every way out, waited
// for only until a stop), and the decoder pool taking no items once cancelled.
#include "loading/decode_budget.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "libjpeg_files.h"
#include "loading/decoder_pool.h"
#include "loading/exif_orientation.h"
#include "loading/thumbnail.h"
#include "support/hostile_files.h"
#include "support/test_files.h"

using testing_support::TempDir;

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

bool wait_for(const std::atomic<bool>& done, std::chrono::seconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (!done && Clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  return done;
}

TEST(DecodeMemory, AnImageJustWithinTheBudgetLoadsAndOneJustBeyondIsRefused) {
  TempDir dir;
  // Four bytes a pixel: 5792 x 5792 is the largest square within 128 MiB.
  ASSERT_LE(5792ull * 5792 * 4, kDecodeBudgetBytes);
  ASSERT_GT(5793ull * 5793 * 4, kDecodeBudgetBytes);
  testing_support::write_blank_png(dir / "within.png", 5792, 5792);
  testing_support::write_blank_png(dir / "beyond.png", 5793, 5793);
  const Thumbnail t = load_thumbnail(dir / "within.png", 220);
  EXPECT_TRUE(t.image);
  EXPECT_EQ(t.full_width, 5792);
  EXPECT_ANY_THROW(load_thumbnail(dir / "beyond.png", 220));
}

TEST(DecodeWork, AJpegMayTakeTheScansOfItsBudgetAndNotOneMore) {
  TempDir dir;
  // The budget is 16 Mi block visits, and a scan costs its picture's blocks and 256 more:
  // 2^24 / (250 * 250 + 256) = 267 scans for 2000 x 2000, 2^24 / (13 * 10 + 256) = 43,464 for
  // 100 x 80.
  struct Case {
    int width, height;
    int allowed;
  };
  for (const Case c : {Case{2000, 2000, 267}, Case{100, 80, 43464}}) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    JpegFrame frame;
    frame.found = true;
    frame.width = c.width;
    frame.height = c.height;
    frame.components = 1;
    frame.h_sampling[0] = frame.v_sampling[0] = 1;
    EXPECT_EQ(jpeg_scans_within_budget(jpeg_frame_blocks(frame)),
              static_cast<std::uint64_t>(c.allowed));

    const std::string within = dir / "within.jpg";
    const std::string beyond = dir / "beyond.jpg";
    testing_support::write_scan_bomb_jpeg(within, c.width, c.height, c.allowed);
    testing_support::write_scan_bomb_jpeg(beyond, c.width, c.height, c.allowed + 1);
    const auto t0 = Clock::now();
    const Thumbnail t = load_thumbnail(within, 220);
    const double within_s = seconds_since(t0);
    EXPECT_TRUE(t.image);
    EXPECT_EQ(t.full_width, c.width);
    const auto t1 = Clock::now();
    EXPECT_ANY_THROW(load_thumbnail(beyond, 220));
    std::printf("%dx%d: %d scans decoded in %.2f s, %d refused after %.2f s\n", c.width, c.height,
                c.allowed, within_s, c.allowed + 1, seconds_since(t1));
  }
}

TEST(DecodeWork, ABigProgressiveCameraPhotoStillLoads) {
  TempDir dir;
  libjpeg_files::JpegRecipe recipe;
  recipe.width = 6000;
  recipe.height = 4000;
  recipe.noisy = true;
  const std::string jpeg = libjpeg_files::progressive_copy(libjpeg_files::write_jpeg(recipe));
  const std::string path = dir / "camera.jpg";
  testing_support::write_bytes(path, jpeg);
  JpegMarkerReader reader;
  reader.read(reinterpret_cast<const unsigned char*>(jpeg.data()), jpeg.size());
  EXPECT_TRUE(reader.frame().whole_image);
  EXPECT_EQ(reader.scans(), 10u);
  for (int box : {100, 220, 450}) {
    SCOPED_TRACE(box);
    const auto t0 = Clock::now();
    const Thumbnail t = load_thumbnail(path, box);
    ASSERT_TRUE(t.image);
    EXPECT_EQ(t.full_width, 6000);
    EXPECT_EQ(t.image->get_width(), box);
    std::printf("24 MP progressive at %d: %.2f s\n", box, seconds_since(t0));
  }
}

TEST(DecodeBudget, AWaitForRoomEndsAtAStop) {
  DecodeBudget budget(100);
  ASSERT_TRUE(budget.reserve(80, {}));
  std::atomic<int> asked{0};
  std::atomic<bool> done{false};
  bool got = true;
  std::thread waiter([&] {
    got = budget.reserve(50, [&] { return ++asked >= 3; });
    done = true;
  });
  const bool in_time = wait_for(done, std::chrono::seconds(20));
  if (!in_time) budget.release(80);  // lets a wait that never looks at the stop end
  waiter.join();
  ASSERT_TRUE(in_time) << "the wait went on after the stop";
  EXPECT_FALSE(got);
  EXPECT_GE(asked, 3);
  EXPECT_EQ(budget.in_use(), 80u);
  // Room that is given back is taken by the next reservation, up to the whole capacity.
  budget.release(80);
  EXPECT_TRUE(budget.reserve(100, {}));
  EXPECT_FALSE(budget.reserve(101, {}));
}

TEST(DecodeBudget, EveryDecodeGivesItsReservationBack) {
  TempDir dir;
  testing_support::write_png(dir / "small.png", 640, 480);
  testing_support::write_blank_png(dir / "big.png", 3000, 3000);
  testing_support::write_png_claim(dir / "claim.png", 50000, 50000);
  testing_support::write_bytes(dir / "broken.png", "\x89PNG\r\n\x1a\nnot a picture");
  testing_support::write_scan_bomb_jpeg(dir / "bomb.jpg", 2000, 2000, 400);
  testing_support::write_flat_jpeg(dir / "huge.jpg", 20000, 20000);
  struct Case {
    const char* name;
    bool shown;
    bool stop;  // asked to stop after a few pieces
  };
  const Case cases[] = {
      {"small.png", true, false},   {"big.png", true, false},   {"claim.png", false, false},
      {"broken.png", false, false}, {"bomb.jpg", false, false}, {"huge.jpg", false, true},
  };
  DecodeBudget budget(kDecodeBudgetBytes);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int checks = 0;
    bool shown = false;
    try {
      shown =
          static_cast<bool>(load_thumbnail(
                                dir / c.name, 220, [&] { return c.stop && ++checks > 3; }, &budget)
                                .image);
    } catch (...) {
    }
    EXPECT_EQ(shown, c.shown);
    EXPECT_EQ(budget.in_use(), 0u);
  }
}

TEST(DecoderPool, TakesNoItemOnceCancelled) {
  std::atomic<int> started{0};
  {
    DecoderPool pool(50, 2, 50, [&](std::size_t, const std::function<bool()>& cancelled) {
      ++started;
      const auto deadline = Clock::now() + std::chrono::seconds(30);
      while (!cancelled() && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      throw DecodeStopped();
      return Thumbnail{};
    });
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (started < 2 && Clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(started, 2);
    pool.cancel();
    // The pool's end waits for both decoders.
  }
  EXPECT_EQ(started, 2) << "decoders took items after the cancel";
}

// A picture stored on its side is decoded straight at its upright thumbnail's size, turned: the
// EXIF orientation read from the file's first bytes picks the sides asked of the decoder. These
// stored sizes give a thumbnail a pixel off when the stored picture's own fit is asked for, which
// would then be scaled once more.
TEST(ExifHint, APictureOnItsSideIsDecodedOnceAtItsUprightSize) {
  TempDir dir;
  struct Case {
    int width, height, box;
  };
  for (const Case c : {Case{320, 144, 100}, Case{1600, 848, 100}, Case{640, 576, 100}}) {
    for (int orientation : {5, 6, 7, 8}) {
      SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " orientation " +
                   std::to_string(orientation));
      const ThumbnailSize upright = fit_thumbnail(c.height, c.width, c.box);
      const ThumbnailSize stored = fit_thumbnail(c.width, c.height, c.box);
      ASSERT_NE(stored.height, upright.width);  // the case this picture stands for
      const std::string path = dir / "side.jpg";
      testing_support::write_jpeg(path, c.width, c.height, 7, 90);
      testing_support::add_exif_orientation(path, orientation);

      const Thumbnail t = load_thumbnail(path, c.box);
      ASSERT_TRUE(t.image);
      const auto expected =
          Gdk::Pixbuf::create_from_file(path, upright.height, upright.width, false)
              ->apply_embedded_orientation();
      ASSERT_EQ(t.image->get_width(), expected->get_width());
      ASSERT_EQ(t.image->get_height(), expected->get_height());
      const std::size_t row = static_cast<std::size_t>(expected->get_width()) *
                              static_cast<std::size_t>(expected->get_n_channels());
      bool same = t.image->get_n_channels() == expected->get_n_channels();
      for (int y = 0; same && y < expected->get_height(); ++y)
        same = std::equal(t.image->get_pixels() + y * t.image->get_rowstride(),
                          t.image->get_pixels() + y * t.image->get_rowstride() + row,
                          expected->get_pixels() + y * expected->get_rowstride());
      EXPECT_TRUE(same) << "the thumbnail is not the upright-size decode, turned";
    }
  }
}

}  // namespace
