// Files that are no ordinary image under an image name: none may block, exhaust memory or
// hold up a stop; decoding them through load_thumbnail and the decode budget.
#include "support/hostile_files.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "loading/decode_budget.h"
#include "loading/file_facts.h"
#include "loading/thumbnail.h"
#include "support/glib_messages.h"
#include "support/test_files.h"

namespace fs = std::filesystem;
using testing_support::GlibMessageCounter;
using testing_support::TempDir;

namespace {

std::string file_head(const std::string& path, std::size_t size = 4096) {
  return testing_support::read_bytes(path).substr(0, size);
}

JpegFrame frame_of(const std::string& path) {
  const std::string head = file_head(path);
  return parse_jpeg_frame(reinterpret_cast<const unsigned char*>(head.data()), head.size());
}

TEST(JpegFrame, BaselineProgressiveAndCameraFiles) {
  TempDir dir;
  testing_support::write_flat_jpeg(dir / "flat.jpg", 20000, 16000);
  testing_support::write_flat_jpeg(dir / "prog.jpg", 640, 480, true);
  testing_support::write_jpeg(dir / "camera.jpg", 400, 300);

  const JpegFrame flat = frame_of(dir / "flat.jpg");
  EXPECT_TRUE(flat.found);
  EXPECT_FALSE(flat.whole_image);
  EXPECT_EQ(flat.width, 20000);
  EXPECT_EQ(flat.height, 16000);
  EXPECT_EQ(flat.components, 1);

  const JpegFrame prog = frame_of(dir / "prog.jpg");
  EXPECT_TRUE(prog.found);
  EXPECT_TRUE(prog.whole_image);
  EXPECT_EQ(prog.width, 640);

  const JpegFrame camera = frame_of(dir / "camera.jpg");
  EXPECT_TRUE(camera.found);
  EXPECT_FALSE(camera.whole_image);
  EXPECT_EQ(camera.components, 3);
  EXPECT_EQ(camera.width, 400);
  EXPECT_EQ(camera.height, 300);

  // Cut before the first scan header: the costly case is assumed.
  const std::string head = file_head(dir / "camera.jpg");
  const std::size_t sos = head.find("\xFF\xDA");
  ASSERT_NE(sos, std::string::npos);
  const JpegFrame cut = parse_jpeg_frame(reinterpret_cast<const unsigned char*>(head.data()), sos);
  EXPECT_TRUE(cut.found);
  EXPECT_TRUE(cut.whole_image);
  EXPECT_FALSE(parse_jpeg_frame(reinterpret_cast<const unsigned char*>("\x89PNG"), 4).found);
}

TEST(DecodeBytes, WhatEachDecodeAllocates) {
  JpegFrame baseline;
  baseline.found = true;
  baseline.components = 3;
  baseline.h_sampling[0] = baseline.v_sampling[0] = 2;
  baseline.h_sampling[1] = baseline.v_sampling[1] = 1;
  baseline.h_sampling[2] = baseline.v_sampling[2] = 1;
  JpegFrame progressive = baseline;
  progressive.whole_image = true;
  const JpegFrame unknown;

  struct Case {
    const char* format;
    int width, height, wanted_width, wanted_height;
    const JpegFrame* frame;
    std::uint64_t bytes;
  };
  const Case cases[] = {
      {"png", 50000, 50000, 220, 220, &unknown, 10000000000ull},
      {"png", 640, 480, 220, 165, &unknown, 1228800},
      {"gif", 1000, 10, 220, 2, &unknown, 40000},
      // One eighth of each side, three bytes a pixel.
      {"jpeg", 20000, 20000, 220, 220, &baseline, 2500ull * 2500 * 3},
      {"jpeg", 4000, 3000, 450, 337, &baseline, 500ull * 375 * 3},
      // A small image is not scaled down.
      {"jpeg", 300, 200, 450, 300, &baseline, 300ull * 200 * 3},
      // Progressive: every coefficient too (4:2:0: the luma blocks, their 375 rows padded to a
      // whole number of pairs as libjpeg keeps them, and two quarter-size chroma).
      {"jpeg", 4000, 3000, 450, 337, &progressive,
       500ull * 375 * 3 + (500ull * 376 + 2 * 250ull * 188) * 128},
      // Odd sides: 17 x 9 is 3 x 2 luma blocks, padded to 4 x 2; each output row of 51 bytes
      // takes 52.
      {"jpeg", 17, 9, 100, 52, &progressive, 52ull * 9 + (4 * 2 + 2 * 2 * 1) * 128ull},
      // One eighth of 9,000 pixels: 1,125 of three bytes, in a row of 3,376.
      {"jpeg", 9000, 1, 100, 1, &baseline, 3376},
      // No frame header seen: the most libjpeg keeps, ten full-size components, assumed.
      {"jpeg", 800, 800, 220, 220, &unknown, 400ull * 400 * 3 + 10 * 100ull * 100 * 128},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.format) + " " + std::to_string(c.width) + "x" +
                 std::to_string(c.height));
    EXPECT_EQ(decode_bytes(c.format, c.width, c.height, c.wanted_width, c.wanted_height, *c.frame),
              c.bytes);
  }
  EXPECT_EQ(jpeg_scale_denominator(4000, 3000, 450, 337), 8);
  EXPECT_EQ(jpeg_scale_denominator(1920, 1080, 450, 253), 4);
  EXPECT_EQ(jpeg_scale_denominator(640, 480, 450, 337), 1);
}

double ms_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

TEST(HostileFiles, SkippedOrShownWithoutBlockingOrExhaustingMemory) {
  TempDir dir;
  testing_support::make_fifo(dir / "fifo.png");
  testing_support::make_socket(dir / "socket.png");
  testing_support::make_symlink("/dev/zero", dir / "zero.png");
  testing_support::write_png_claim(dir / "claim.png", 50000, 50000);
  testing_support::write_blank_png(dir / "blank.png", 30000, 30000);
  testing_support::write_flat_jpeg(dir / "progressive.jpg", 20000, 20000, true);
  testing_support::write_flat_jpeg(dir / "flat.jpg", 20000, 20000);
  testing_support::write_flat_jpeg(dir / "small-progressive.jpg", 640, 480, true);

  struct Case {
    const char* name;
    bool shown;
    int full_width, full_height;
  };
  const Case cases[] = {
      {"fifo.png", false, 0, 0},        {"socket.png", false, 0, 0},
      {"zero.png", false, 0, 0},        {"claim.png", false, 0, 0},
      {"blank.png", false, 0, 0},       {"progressive.jpg", false, 0, 0},
      {"flat.jpg", true, 20000, 20000}, {"small-progressive.jpg", true, 640, 480},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GlibMessageCounter log;
    const auto t0 = std::chrono::steady_clock::now();
    if (c.shown) {
      const Thumbnail t = load_thumbnail(dir / c.name, 220);
      ASSERT_TRUE(t.image);
      EXPECT_EQ(t.full_width, c.full_width);
      EXPECT_EQ(t.full_height, c.full_height);
      EXPECT_EQ(std::max(t.image->get_width(), t.image->get_height()), 220);
      EXPECT_EQ(t.file_size, fs::file_size(dir / c.name));
      EXPECT_EQ(t.mtime, fs::last_write_time(dir / c.name));
    } else {
      EXPECT_ANY_THROW(load_thumbnail(dir / c.name, 220));
    }
    EXPECT_EQ(log.messages, 0) << log.last;
    std::printf("%-22s %s in %.1f ms\n", c.name, c.shown ? "shown" : "skipped", ms_since(t0));
  }
}

TEST(HostileFiles, AStopIsSeenBetweenThePiecesOfOneFile) {
  TempDir dir;
  testing_support::write_flat_jpeg(dir / "flat.jpg", 20000, 20000);
  const std::uintmax_t pieces =
      (fs::file_size(dir / "flat.jpg") + kDecodeChunkBytes - 1) / kDecodeChunkBytes;
  ASSERT_GT(pieces, 100u);

  int checks = 0;
  std::chrono::steady_clock::time_point asked;
  bool stopped = false;
  try {
    load_thumbnail(dir / "flat.jpg", 220, [&] {
      if (++checks < 3) return false;
      asked = std::chrono::steady_clock::now();
      return true;
    });
  } catch (const DecodeStopped&) {
    stopped = true;
  }
  EXPECT_TRUE(stopped);
  // Asked once between each two pieces, and given up at the first yes: three pieces fed.
  EXPECT_EQ(checks, 3);
  std::printf("stop honoured %.3f ms after it was seen, after 3 of %ju pieces\n", ms_since(asked),
              pieces);

  // A file read in one piece is decoded whole: there is no "between" to stop at.
  testing_support::write_png(dir / "small.png", 64, 48);
  int small_checks = 0;
  const Thumbnail t = load_thumbnail(dir / "small.png", 220, [&] {
    ++small_checks;
    return true;
  });
  EXPECT_TRUE(t.image);
  EXPECT_EQ(small_checks, 0);
}

TEST(HostileFiles, FactsComeFromTheOpenFile) {
  TempDir dir;
  testing_support::write_png(dir / "old.png", 32, 32);
  for (long long seconds : {1700000000LL, -86399LL, 0LL}) {
    SCOPED_TRACE(seconds);
    testing_support::set_mtime(dir / "old.png", seconds);
    const Thumbnail t = load_thumbnail(dir / "old.png", 100);
    EXPECT_EQ(t.mtime, fs::last_write_time(dir / "old.png"));
    EXPECT_EQ(t.file_size, fs::file_size(dir / "old.png"));
  }
}

}  // namespace
