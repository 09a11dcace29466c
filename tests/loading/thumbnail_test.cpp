/*
 * Checks the path from an image file to its thumbnail: the size arithmetic first, then whole loads
 * of files written into a temporary directory, then the reading of the EXIF orientation from raw
 * bytes. The load tests take their expected sizes from literals or from fit_thumbnail, which the
 * table of sizes pins down on its own, so a fault in the arithmetic shows there first. Pixels are
 * compared with a plain GdkPixbuf decode or with marks in the corners of a generated picture.
 * Failures must come as exceptions or as a missing image, without GLib log messages. No test
 * depends on another having run.
 */
#include "loading/thumbnail.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/combo_rows.h"
#include "loading/exif_orientation.h"
#include "support/glib_messages.h"
#include "support/test_files.h"

using testing_support::GlibMessageCounter;
using testing_support::Mark;
using testing_support::TempDir;

namespace {

// The first three numbers go in and the last two must come out: {640, 480, 220, 220, 165} says
// that 640x480 fitted into a 220 box is 220x165.
struct FitCase {
  int width, height, box;
  int thumb_width, thumb_height;
};

std::string describe(const FitCase& c) {
  return std::to_string(c.width) + "x" + std::to_string(c.height) + " into " +
         std::to_string(c.box);
}

// Truncation after single-precision division: 4000x3000 into 220 gives 165, where a double
// division of the float ratio would give 164.
const FitCase kFitCases[] = {
    {4000, 3000, 100, 100, 75},  {4000, 3000, 220, 220, 165}, {4000, 3000, 450, 450, 337},
    {3000, 4000, 100, 75, 100},  {3000, 4000, 220, 165, 220}, {3000, 4000, 450, 337, 450},
    {6000, 4000, 100, 100, 66},  {6000, 4000, 220, 220, 146}, {6000, 4000, 450, 450, 300},
    {1920, 1080, 100, 100, 56},  {1920, 1080, 220, 220, 123}, {1920, 1080, 450, 450, 253},
    {1000, 1000, 100, 100, 100}, {1000, 1000, 220, 220, 220}, {1000, 1000, 450, 450, 450},
    {640, 480, 220, 220, 165},   {50, 40, 100, 100, 80},      {50, 40, 450, 450, 360},
    {1000, 1, 100, 100, 0},      {1, 1000, 220, 0, 220},      {0, 100, 220, 0, 0},
};

// The longer side takes the box size and the other is cut down, not rounded: 6000x4000 into 220
// gives 146.67, so 146. Small images grow, as 50x40 into 450 gives 450x360. A very thin image can
// lose a side altogether, as 1000x1 into 100 gives a height of 0.1, so 0.
TEST(FitThumbnail, CameraSizesAtEveryZoom) {
  for (const FitCase& c : kFitCases) {
    SCOPED_TRACE(describe(c));
    const ThumbnailSize got = fit_thumbnail(c.width, c.height, c.box);
    EXPECT_EQ(got.width, c.thumb_width);
    EXPECT_EQ(got.height, c.thumb_height);
  }
}

TEST(ZoomSize, EveryZoom) {
  const std::pair<Zoom, int> cases[] = {
      {Zoom::small, 100}, {Zoom::medium, 220}, {Zoom::large, 450}};
  for (const auto& [zoom, size] : cases) {
    SCOPED_TRACE("zoom " + std::to_string(static_cast<int>(zoom)));
    EXPECT_EQ(zoom_size(zoom), size);
  }
}

// Rows outside the three choices fall back to the medium size: -1, which GTK reports when no row
// is active, and 3, one past the last row.
TEST(ZoomSize, EveryRowOfTheZoomCombo) {
  const std::pair<int, int> cases[] = {{0, 100}, {1, 220}, {2, 450}, {-1, 220}, {3, 220}};
  for (const auto& [row, size] : cases) {
    SCOPED_TRACE("row " + std::to_string(row));
    EXPECT_EQ(zoom_size(zoom_for_row(row)), size);
  }
}

// An image that carries an alpha channel but uses none is kept without it, pixel for pixel;
// one transparent pixel keeps the channel.
TEST(ThumbnailAlpha, OpaqueImagesAreKeptWithoutAnAlphaChannel) {
  TempDir dir;
  struct Case {
    const char* name;
    // "gif" selects the fixed bytes below; other values go to GdkPixbuf's save as the format name.
    const char* format;
    bool one_clear_pixel;
    bool alpha_kept;
  };
  const Case cases[] = {
      {"opaque.png", "png", false, false},
      {"clear.png", "png", true, true},
      {"opaque.gif", "gif", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // 100x100 into a 100 box: the thumbnail is the image itself, so pixels compare one to one.
    const auto image = Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, true, 8, 100, 100);
    // The colour is packed as red, green, blue, alpha, so the last byte, 0xff, makes every pixel
    // opaque.
    image->fill(0x3584e4ff);
    guint8* first = image->get_pixels();
    // Makes the first pixel differ from the rest, so the comparison after the load shows that it
    // kept its place as well as its colour.
    first[0] = 0x12;
    // Byte 3 is the alpha of the first pixel. Its colour bytes stay, and the checks below expect
    // them unchanged even though the pixel is invisible.
    if (c.one_clear_pixel) first[3] = 0;
    const std::string path = dir / c.name;
    if (std::string(c.format) == "gif") {
      // GdkPixbuf writes no GIF: a one-pixel GIF87a, which its loader decodes with alpha.
      static const unsigned char gif[] = {'G', 'I',  'F',  '8',  '7', 'a', 1, 0,    1, 0, 0x80, 0,
                                          0,   0x35, 0x84, 0xe4, 0,   0,   0, ',',  0, 0, 0,    0,
                                          1,   0,    1,    0,    0,   2,   2, 0x44, 1, 0, ';'};
      // The size is passed explicitly because the GIF contains zero bytes, and a string built from
      // the pointer alone would end at the first one.
      testing_support::write_bytes(path,
                                   std::string(reinterpret_cast<const char*>(gif), sizeof gif));
    } else {
      image->save(path, c.format);
    }
    const Thumbnail t = load_thumbnail(path, 100);
    ASSERT_TRUE(t.image);
    EXPECT_EQ(t.image->get_has_alpha(), c.alpha_kept);
    // The first three bytes are red, green and blue with or without an alpha channel, so one check
    // serves both PNG cases. The GIF is left out because its single pixel is enlarged to fill the
    // box.
    if (std::string(c.format) == "png") {
      const guint8* got = t.image->get_pixels();
      EXPECT_EQ(got[0], 0x12);
      EXPECT_EQ(got[1], 0x84);
      EXPECT_EQ(got[2], 0xe4);
    } else {
      // Confirms the premise of the case: if the decoder gave no alpha channel, finding none in
      // the thumbnail would prove nothing about its removal.
      EXPECT_TRUE(Gdk::Pixbuf::create_from_file(path)->get_has_alpha())
          << "the GIF decoder gives an alpha channel";
    }
  }
}

// GoogleTest builds a new fixture for each test, so every test starts with its own directory and
// file names need to be distinct only within one test.
class LoadThumbnail : public ::testing::Test {
 protected:
  TempDir dir;
};

TEST_F(LoadThumbnail, CameraJpegShrinksWhileDecodingAndKeepsFullSize) {
  const std::string path = dir / "camera.jpg";
  testing_support::write_jpeg(path, 4000, 3000);
  // The height is cut down here too: 450 * 3/4 is 337.5, so 337. The full size must stay 4000x3000
  // for each box, since it describes the file and not the thumbnail.
  for (const auto& [box, w, h] :
       std::vector<std::tuple<int, int, int>>{{220, 220, 165}, {450, 450, 337}, {100, 100, 75}}) {
    SCOPED_TRACE("box " + std::to_string(box));
    const Thumbnail t = load_thumbnail(path, box);
    ASSERT_TRUE(t.image);
    EXPECT_EQ(t.image->get_width(), w);
    EXPECT_EQ(t.image->get_height(), h);
    EXPECT_EQ(t.full_width, 4000);
    EXPECT_EQ(t.full_height, 3000);
  }
}

TEST_F(LoadThumbnail, PngMatchesBilinearScalingOfTheFullImage) {
  const std::string path = dir / "portrait.png";
  testing_support::write_png(path, 480, 640, 7);
  const Thumbnail t = load_thumbnail(path, 220);
  ASSERT_TRUE(t.image);
  EXPECT_EQ(t.full_width, 480);
  EXPECT_EQ(t.full_height, 640);

  // The reference is a full decode scaled in one step. For a portrait image the height takes the
  // box, so the width is 220 * 480 / 640 = 165.
  const auto expected =
      Gdk::Pixbuf::create_from_file(path)->scale_simple(165, 220, Gdk::INTERP_BILINEAR);
  // These three must be fatal: the loop below walks both images with the measurements of the
  // expected one and would read outside the thumbnail if they differed.
  ASSERT_EQ(t.image->get_width(), expected->get_width());
  ASSERT_EQ(t.image->get_height(), expected->get_height());
  ASSERT_EQ(t.image->get_n_channels(), expected->get_n_channels());
  // Same pixels as the full decode followed by scale_simple, up to rounding.
  int worst = 0;
  // Only the pixel bytes of a row are compared. Rows may end in padding, so each image is stepped
  // by its own rowstride and the padding is left out.
  const int row_bytes = expected->get_width() * expected->get_n_channels();
  for (int y = 0; y < expected->get_height(); ++y) {
    const guint8* a = t.image->get_pixels() + y * t.image->get_rowstride();
    const guint8* b = expected->get_pixels() + y * expected->get_rowstride();
    for (int x = 0; x < row_bytes; ++x) worst = std::max(worst, std::abs(a[x] - b[x]));
  }
  EXPECT_LE(worst, 2);
}

TEST_F(LoadThumbnail, SmallImagesGrowAndBmpDecodes) {
  const std::string png = dir / "tiny.png";
  testing_support::write_png(png, 50, 40);
  // A 450 box is nine times the width of 50, so the height grows to 9 * 40 = 360.
  const Thumbnail t = load_thumbnail(png, 450);
  ASSERT_TRUE(t.image);
  EXPECT_EQ(t.image->get_width(), 450);
  EXPECT_EQ(t.image->get_height(), 360);

  const std::string bmp = dir / "icon.bmp";
  // The BMP is made from the PNG on disk, not from the enlarged thumbnail, so its full width is
  // still 50.
  Gdk::Pixbuf::create_from_file(png)->save(bmp, "bmp");
  const Thumbnail b = load_thumbnail(bmp, 100);
  ASSERT_TRUE(b.image);
  EXPECT_EQ(b.image->get_width(), 100);
  EXPECT_EQ(b.image->get_height(), 80);
  EXPECT_EQ(b.full_width, 50);
}

TEST_F(LoadThumbnail, ZeroPixelSideGivesNoImageButTheFullSize) {
  const std::string path = dir / "line.png";
  testing_support::write_png(path, 1000, 1);
  // Must be alive before the load. GdkPixbuf logs a critical message when asked for an image with
  // a zero side, so a count of 0 shows that the load ends without such a request.
  GlibMessageCounter log;
  const Thumbnail t = load_thumbnail(path, 100);
  EXPECT_FALSE(t.image);
  EXPECT_EQ(t.full_width, 1000);
  EXPECT_EQ(t.full_height, 1);
  EXPECT_EQ(log.messages, 0) << log.last;
}

// Where the stored top-left (red) and top-right (green) corners show in the upright picture.
struct OrientationCase {
  int orientation;  // 0: no EXIF segment at all
  bool sideways;    // the upright picture is the stored one with its sides exchanged
  const char* red;  // corner of the upright picture: "tl", "tr", "bl", "br"
  const char* green;
};

// Each entry sits at the index equal to its orientation, and a later test relies on this when it
// takes kOrientations[6]. In that entry the picture turns a quarter clockwise: the stored top-left
// goes to the top-right, and the stored top-right to the bottom-right.
const OrientationCase kOrientations[] = {
    {0, false, "tl", "tr"}, {1, false, "tl", "tr"}, {2, false, "tr", "tl"},
    {3, false, "br", "bl"}, {4, false, "bl", "br"}, {5, true, "tl", "bl"},
    {6, true, "tr", "br"},  {7, true, "br", "tr"},  {8, true, "bl", "tl"},
};

// The mark seen an eighth of the sides in from a corner of image.
Mark corner_mark(const Glib::RefPtr<Gdk::Pixbuf>& image, const std::string& corner) {
  const int w = image->get_width();
  const int h = image->get_height();
  // Both sides are measured from their own edge: at a width of 100 the samples lie at 12 and 87,
  // each 12 pixels in, so a mirrored picture is sampled at matching points.
  const int x = corner[1] == 'l' ? w / 8 : w - 1 - w / 8;
  const int y = corner[0] == 't' ? h / 8 : h - 1 - h / 8;
  return testing_support::mark_at(image, x, y);
}

// Checks an upright thumbnail of the marked picture against the case: size and corners.
void expect_upright(const Glib::RefPtr<Gdk::Pixbuf>& image, const OrientationCase& c,
                    int stored_width, int stored_height, int box) {
  // A sideways picture is fitted with its sides exchanged: 1600x1200 stored becomes 1200x1600,
  // which a 220 box turns into 165x220.
  const ThumbnailSize want = c.sideways ? fit_thumbnail(stored_height, stored_width, box)
                                        : fit_thumbnail(stored_width, stored_height, box);
  // Guards the dereferences below. A fatal failure leaves only this helper, so the calling test
  // still goes on to its own checks.
  ASSERT_TRUE(image);
  EXPECT_EQ(image->get_width(), want.width);
  EXPECT_EQ(image->get_height(), want.height);
  // The two corners the case does not name must be grey, so a mark that shows up in an extra place
  // fails as well.
  for (const std::string corner : {"tl", "tr", "bl", "br"}) {
    const Mark want_mark = corner == c.red     ? Mark::red
                           : corner == c.green ? Mark::green
                                               : Mark::grey;
    EXPECT_EQ(static_cast<int>(corner_mark(image, corner)), static_cast<int>(want_mark))
        << "corner " << corner << " (0 red, 1 green, 2 grey, 3 other)";
  }
}

TEST_F(LoadThumbnail, CameraOrientationsShowUprightWithTheUprightSize) {
  for (const OrientationCase& c : kOrientations) {
    SCOPED_TRACE("Orientation " + std::to_string(c.orientation));
    const std::string path = dir / ("o" + std::to_string(c.orientation) + ".jpg");
    testing_support::write_marked_jpeg(path, 1600, 1200);
    // Orientation 0 leaves the JPEG without the segment. The last flag is true for odd values and
    // false for even ones, so both settings go through a full load.
    if (c.orientation)
      testing_support::add_exif_orientation(path, c.orientation, c.orientation % 2);
    for (const int box : {100, 220, 450}) {
      SCOPED_TRACE("box " + std::to_string(box));
      const Thumbnail t = load_thumbnail(path, box);
      expect_upright(t.image, c, 1600, 1200, box);
      // The reported full size is the upright one, so it changes with the orientation though the
      // stored data is the same 1600x1200.
      EXPECT_EQ(t.full_width, c.sideways ? 1200 : 1600);
      EXPECT_EQ(t.full_height, c.sideways ? 1600 : 1200);
    }
  }
}

// The decoder's own reading of the tag decides even when the tag lies beyond the first read
// (here behind a large APP2 segment), where the early reading finds none.
TEST_F(LoadThumbnail, OrientationBeyondTheFirstReadStillTurnsThePicture) {
  const std::string path = dir / "late.jpg";
  testing_support::write_marked_jpeg(path, 1600, 1200);
  const std::string jpeg = testing_support::read_bytes(path);
  // The length field 0xFFFF counts its own two bytes, leaving 65533 for the filler. With its
  // marker the segment takes 65537 bytes, so after the two bytes of the start marker the EXIF
  // segment begins at offset 65539, just past 64 KiB.
  const std::string app2 = std::string{'\xff', '\xe2', '\xff', '\xff'} + std::string(65533, 'x');
  testing_support::write_bytes(path, jpeg.substr(0, 2) + app2 +
                                         testing_support::exif_orientation_segment(6, true) +
                                         jpeg.substr(2));
  const std::string head = testing_support::read_bytes(path).substr(0, 64 * 1024);
  // Establishes the premise: the early reading really finds no orientation in the first 64 KiB, so
  // a turned picture can only come from the decoder's own reading.
  ASSERT_EQ(jpeg_exif_orientation(reinterpret_cast<const unsigned char*>(head.data()), head.size()),
            0);
  const Thumbnail t = load_thumbnail(path, 220);
  expect_upright(t.image, kOrientations[6], 1600, 1200, 220);
  EXPECT_EQ(t.full_width, 1200);
  EXPECT_EQ(t.full_height, 1600);
}

TEST(JpegExifOrientation, ReadsTheTagInBothByteOrdersAndRefusesEverythingElse) {
  using testing_support::exif_orientation_segment;
  const std::string soi = "\xff\xd8";
  // The explicit length keeps the zero bytes inside the literal: two for the marker and 16
  // (0x0010) for the rest of the segment.
  const std::string app0 = std::string("\xff\xe0\x00\x10JFIF\0\x01\x01\0\0\x01\0\x01\0\0", 18);
  const std::string scan = "\xff\xda\x00\x02";
  struct Case {
    std::string what;
    std::string bytes;
    // 0 stands for no usable orientation, whatever the reason: no JPEG, no tag, a damaged tag or a
    // value out of range.
    int want;
  };
  std::vector<Case> cases;
  for (int o = 1; o <= 8; ++o) {
    cases.push_back(
        {"big-endian " + std::to_string(o), soi + exif_orientation_segment(o, true), o});
    cases.push_back({"little-endian after APP0 " + std::to_string(o),
                     soi + app0 + exif_orientation_segment(o, false) + scan, o});
  }
  const std::string six = exif_orientation_segment(6, true);
  // Only 1 to 8 are orientations; the values just outside on either side must read as none.
  cases.push_back({"value 0", soi + exif_orientation_segment(0, true), 0});
  cases.push_back({"value 9", soi + exif_orientation_segment(9, false), 0});
  cases.push_back({"no JPEG", six, 0});
  cases.push_back({"nothing", "", 0});
  cases.push_back({"no EXIF", soi + app0 + scan, 0});
  // The tag is complete here, but it follows the start of the scan, where the search for segments
  // has ended.
  cases.push_back({"after the scan", soi + scan + six, 0});
  cases.push_back({"cut inside the tag", soi + six.substr(0, six.size() - 20), 0});
  // Between segments the decoder skips stray bytes, fill bytes and a stuffed 0xFF 0x00, and
  // finds the tag all the same.
  cases.push_back({"junk byte before the segment", soi + app0 + '\0' + six, 6});
  cases.push_back({"junk bytes and fill bytes", soi + "\x12\x34\xff\xff" + six, 6});
  // The zero is added as a character because a string literal would end at it and leave only the
  // 0xFF.
  cases.push_back({"stuffed zero before the segment", soi + app0 + "\xff" + '\0' + six, 6});
  cases.push_back({"junk only", soi + std::string(40, '\x7f'), 0});
  // A segment length includes its own two bytes, so 1 and 0 are impossible. The search must still
  // get past such a segment and find the tag behind it.
  cases.push_back(
      {"segment of length 1 before", soi + std::string("\xff\xe1\x00\x01", 4) + six, 6});
  cases.push_back(
      {"segment of length 0 before", soi + std::string("\xff\xed\x00\x00", 4) + six, 6});
  std::string wrong_type = six;
  // The offset adds up marker and length (4), EXIF identifier (6), TIFF header (8), entry count
  // (2) and one whole entry (12), then reaches byte 3 of the second entry. That is the low byte of
  // its type only because the segment is big-endian; 3 means SHORT and 4 means LONG.
  wrong_type[4 + 6 + 8 + 2 + 12 + 3] = 4;  // the Orientation entry as a LONG
  cases.push_back({"LONG instead of SHORT", soi + wrong_type, 0});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(jpeg_exif_orientation(reinterpret_cast<const unsigned char*>(c.bytes.data()),
                                    c.bytes.size()),
              c.want);
  }
}

TEST_F(LoadThumbnail, UndecodableFilesThrowQuietly) {
  testing_support::write_bytes(dir / "broken.jpg", "this is not a jpeg at all");
  testing_support::write_bytes(dir / "empty.png", "");
  // Twenty bytes cut from a real JPEG: the start is genuine, so the file looks like a JPEG but
  // ends before any picture data.
  std::string jpeg_head = [&] {
    testing_support::write_jpeg(dir / "whole.jpg", 64, 48);
    return testing_support::read_bytes(dir / "whole.jpg").substr(0, 20);
  }();
  testing_support::write_bytes(dir / "truncated.jpg", jpeg_head);
  std::filesystem::create_directory(dir / "album.jpg");
  // A real PNG signature and header followed by far more garbage than one read: the decoder
  // fails in the middle of the data, not at the end.
  testing_support::write_png(dir / "whole.png", 16, 16);
  // The first 33 bytes are the 8-byte signature and the 25-byte header chunk, so the size of the
  // image is known before the garbage begins.
  testing_support::write_bytes(
      dir / "corrupt.png",
      testing_support::read_bytes(dir / "whole.png").substr(0, 33) + std::string(300000, '\x5a'));

  // album.jpg is the directory made above and missing.png is never created, so failures to read
  // are covered along with failures to decode.
  for (const std::string name :
       {"broken.jpg", "empty.png", "truncated.jpg", "corrupt.png", "album.jpg", "missing.png"}) {
    SCOPED_TRACE(name);
    // A new counter for each name ties a stray message to the file that caused it.
    GlibMessageCounter log;
    EXPECT_ANY_THROW(load_thumbnail(dir / name, 220));
    EXPECT_EQ(log.messages, 0) << log.last;
  }
}

}  // namespace
