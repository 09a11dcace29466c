// The JPEG marker reader against libjpeg's own reading of the same bytes: real files written by
// libjpeg, with junk and fill bytes put where libjpeg passes over them.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "libjpeg_files.h"
#include "loading/decode_budget.h"
#include "loading/thumbnail.h"
#include "support/test_files.h"

using libjpeg_files::Colours;
using libjpeg_files::JpegRecipe;

namespace {

// Where the first segment with the given marker starts in a file libjpeg wrote (no junk yet).
std::size_t segment_at(const std::string& jpeg, unsigned char marker) {
  // Offset 2 skips the two-byte start marker. The walk holds only up to the first scan header,
  // since compressed data and not another segment follows it.
  std::size_t pos = 2;
  while (pos + 4 <= jpeg.size() && static_cast<unsigned char>(jpeg[pos]) == 0xFF) {
    const unsigned char m = static_cast<unsigned char>(jpeg[pos + 1]);
    if (m == marker) return pos;
    // The big-endian length counts its own two bytes but not the two of the marker: FF E0 00 10 at
    // offset 2 gives 2 + 16, so the next segment starts at 20.
    pos += 2 + ((static_cast<unsigned char>(jpeg[pos + 2]) << 8) |
                static_cast<unsigned char>(jpeg[pos + 3]));
  }
  // This marks the test as failed without ending it; the returned 2 is still a valid place to
  // insert at.
  ADD_FAILURE() << "no marker " << static_cast<int>(marker);
  return 2;
}

// The file comes in by value, so the caller's string stays as written and can serve the next
// placement.
std::string inserted(std::string jpeg, std::size_t at, const std::string& bytes) {
  return jpeg.insert(at, bytes);
}

// Walks the segments once for each of the three frame markers and returns the one found as a
// single character, or an empty string when there is none.
std::string frame_marker_of(const std::string& jpeg) {
  for (unsigned char m : {0xC0, 0xC1, 0xC2}) {
    std::size_t pos = 2;
    while (pos + 4 <= jpeg.size() && static_cast<unsigned char>(jpeg[pos]) == 0xFF) {
      if (static_cast<unsigned char>(jpeg[pos + 1]) == m)
        return std::string(1, static_cast<char>(m));
      pos += 2 + ((static_cast<unsigned char>(jpeg[pos + 2]) << 8) |
                  static_cast<unsigned char>(jpeg[pos + 3]));
    }
  }
  return {};
}

std::size_t frame_at(const std::string& jpeg) {
  return segment_at(jpeg, static_cast<unsigned char>(frame_marker_of(jpeg)[0]));
}

// An APPn segment of the given body.
std::string app_segment(unsigned char n, const std::string& body) {
  // The body may hold at most 65533 bytes, because the 16-bit length includes itself. A body of
  // 60000 gives 60002, written as EA 62.
  std::string out = "\xFF";
  out += static_cast<char>(0xE0 + n);
  out += static_cast<char>((body.size() + 2) >> 8);
  out += static_cast<char>((body.size() + 2) & 0xFF);
  return out + body;
}

// One way to alter a file without changing what libjpeg reads from it. Each function needs the
// file as libjpeg wrote it, because the offsets are found by stepping from segment to segment,
// which junk would break.
struct Placement {
  const char* what;
  std::string (*apply)(const std::string& jpeg);
};

// The parameterless markers have no length field: a reader that took the two bytes after them for
// a length would jump over tables or headers.
const Placement kPlacements[] = {
    {"as written", [](const std::string& j) { return j; }},
    {"a junk byte before the frame header",
     [](const std::string& j) { return inserted(j, frame_at(j), "\x42"); }},
    {"fill bytes before the frame header",
     [](const std::string& j) { return inserted(j, frame_at(j), "\xFF\xFF\xFF"); }},
    {"junk, fill and a stuffed zero before the frame header",
     [](const std::string& j) {
       // The explicit size keeps the zero byte, which would otherwise end the literal. The last FF
       // runs into the FF of the frame marker and so becomes a fill byte.
       return inserted(j, frame_at(j), std::string("\x07\xFF\x00\x13\xFF", 5));
     }},
    {"junk right after the start marker",
     [](const std::string& j) { return inserted(j, 2, std::string("\x00\x00\x01", 3)); }},
    {"junk and fill before the first scan header",
     [](const std::string& j) { return inserted(j, segment_at(j, 0xDA), "\x55\xAA\xFF\xFF"); }},
    {"parameterless markers (TEM, RST3) between the tables",
     [](const std::string& j) { return inserted(j, segment_at(j, 0xC4), "\xFF\x01\xFF\xD3"); }},
    {"an APP3 segment whose length field is 0",
     [](const std::string& j) {
       // A length below 2 cannot even cover its own field. libjpeg reads the two bytes, skips
       // nothing more and goes on at the frame header.
       return inserted(j, frame_at(j), std::string("\xFF\xE3\x00\x00", 4));
     }},
    {"300 KB of APP2 segments holding frame and scan markers before the frame",
     [](const std::string& j) {
       std::string body(60000, '\x11');
       // Each planted piece reads as a progressive frame of 4096 x 4096 with three components,
       // followed by the start of a scan header. A reader that searches for markers instead of
       // skipping segments by their length would report that size and count extra scans.
       for (std::size_t i = 0; i + 16 < body.size(); i += 997)
         body.replace(
             i, 16,
             std::string("\xFF\xC2\x00\x11\x08\x10\x00\x10\x00\x03\xFF\xDA\x00\x0C\x03\x01", 16));
       std::string segments;
       for (int k = 0; k < 5; ++k) segments += app_segment(2, body);
       return inserted(j, frame_at(j), segments);
     }},
    {"an EXIF thumbnail (a whole JPEG of another size) before the frame",
     [](const std::string& j) {
       // The embedded file has its own start, frame, scan and end markers. If its segment were not
       // skipped whole, the frame would come out as 24 x 16 with one component.
       JpegRecipe thumb;
       thumb.width = 24;
       thumb.height = 16;
       thumb.colours = Colours::grey;
       return inserted(
           j, 2, app_segment(1, std::string("Exif\0\0", 6) + libjpeg_files::write_jpeg(thumb)));
     }},
};

struct Kind {
  const char* what;
  JpegRecipe recipe;
};

std::vector<Kind> kinds() {
  std::vector<Kind> out;
  // The recipe carries over from one entry to the next: the CMYK and grey files stay progressive
  // and unsubsampled because of the lines above them. Only the reset before the last entry clears
  // that, so the order matters.
  JpegRecipe s;
  s.width = 333;
  s.height = 251;
  out.push_back({"baseline YCbCr 4:2:0", s});
  s.progressive = true;
  s.subsampled = false;
  out.push_back({"progressive YCbCr 4:4:4", s});
  s.colours = Colours::cmyk;
  out.push_back({"progressive CMYK", s});
  s.colours = Colours::grey;
  out.push_back({"progressive grey", s});
  s = JpegRecipe{};
  s.width = 200;
  s.height = 120;
  s.one_scan_per_component = true;
  out.push_back({"sequential YCbCr, one scan a component", s});
  return out;
}

TEST(JpegMarkerReader, ReadsTheFrameAndScansAsLibjpegDoes) {
  for (const Kind& kind : kinds()) {
    const std::string written = libjpeg_files::write_jpeg(kind.recipe);
    for (const Placement& placement : kPlacements) {
      SCOPED_TRACE(std::string(kind.what) + ", " + placement.what);
      const std::string jpeg = placement.apply(written);
      const libjpeg_files::Header header = libjpeg_files::read_header(jpeg);
      // The expected values come from libjpeg reading the altered bytes, so a placement it refuses
      // would leave nothing to compare with.
      ASSERT_TRUE(header.read) << "libjpeg refused the file";

      const auto* data = reinterpret_cast<const unsigned char*>(jpeg.data());
      const JpegFrame frame = parse_jpeg_frame(data, jpeg.size());
      EXPECT_TRUE(frame.found);
      EXPECT_EQ(frame.width, header.width);
      EXPECT_EQ(frame.height, header.height);
      EXPECT_EQ(frame.components, header.components);
      for (int c = 0; c < header.components; ++c) {
        EXPECT_EQ(frame.h_sampling[c], header.h_sampling[c]) << "component " << c;
        EXPECT_EQ(frame.v_sampling[c], header.v_sampling[c]) << "component " << c;
      }
      // With several scans the decoder has to keep the coefficients of the whole image, whether
      // the file is progressive or sequential with one scan a component.
      EXPECT_EQ(frame.whole_image, header.multiple_scans);

      // Read in pieces of every size up to 7 bytes, and whole: the same frame and every scan.
      for (std::size_t piece = 1; piece <= 8; ++piece) {
        SCOPED_TRACE("pieces of " + std::to_string(piece == 8 ? jpeg.size() : piece));
        // A fresh reader for each piece size, as it carries its position from one read to the
        // next. With pieces of 1, every marker and length field is split between calls.
        JpegMarkerReader reader;
        // 8 is not a piece size here but stands for the whole file in one call.
        const std::size_t step = piece == 8 ? jpeg.size() : piece;
        for (std::size_t at = 0; at < jpeg.size(); at += step)
          reader.read(data + at, std::min(step, jpeg.size() - at));
        EXPECT_EQ(reader.frame().components, header.components);
        EXPECT_EQ(reader.frame().width, header.width);
        EXPECT_EQ(reader.frame().whole_image, header.multiple_scans);
        EXPECT_EQ(reader.scans(), static_cast<std::uint64_t>(header.scans));
        EXPECT_TRUE(reader.ended());
      }
    }
  }
}

// A CMYK image that keeps every coefficient (one scan a component) is costed at its four
// components however the bytes before its frame header look: one junk byte there must not make
// a decode beyond the budget look like one of three components within it.
TEST(JpegMarkerReader, AJunkByteCannotSlipACmykImageThroughTheBudget) {
  testing_support::TempDir dir;
  JpegRecipe recipe;
  recipe.colours = Colours::cmyk;
  recipe.one_scan_per_component = true;
  struct Case {
    int side;
    bool within;  // four components of coefficients fit the budget
  };
  for (const Case c : {Case{4500, false}, Case{3800, true}}) {
    recipe.width = recipe.height = c.side;
    const std::string written = libjpeg_files::write_jpeg(recipe);
    const std::string jpeg = inserted(written, frame_at(written), "\x42");
    const std::string path = dir / ("cmyk" + std::to_string(c.side) + ".jpg");
    testing_support::write_bytes(path, jpeg);
    SCOPED_TRACE(path);
    // Not const, because the component count is changed below to get the cost that a misread
    // header would give.
    JpegFrame frame =
        parse_jpeg_frame(reinterpret_cast<const unsigned char*>(jpeg.data()), jpeg.size());
    // At side 4500 a full-size component has 563 x 563 blocks of 128 bytes, about 40.6 MB, so
    // leaving one out lowers the estimate by that much.
    const std::uint64_t four = decode_bytes("jpeg", c.side, c.side, 220, 220, frame);
    frame.components = 3;
    const std::uint64_t three = decode_bytes("jpeg", c.side, c.side, 220, 220, frame);
    if (!c.within) {
      // The side is chosen so that only the fourth component takes the decode over the budget.
      ASSERT_GT(four, kDecodeBudgetBytes);
      // Without this the refusal below would prove nothing about the fourth component, as three
      // alone would already be too many.
      ASSERT_LE(three, kDecodeBudgetBytes);
      EXPECT_ANY_THROW(load_thumbnail(path, 220));
    } else {
      ASSERT_LE(four, kDecodeBudgetBytes);
      const Thumbnail t = load_thumbnail(path, 220);
      EXPECT_TRUE(t.image);
      // The size of the original image is expected here, not that of the scaled thumbnail.
      EXPECT_EQ(t.full_width, c.side);
    }
  }
}

}  // namespace
