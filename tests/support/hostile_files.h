#pragma once

#include <string>

// Files an attacker (or an odd camera) might leave in a folder under an image name.
namespace testing_support {

// A PNG of a few dozen bytes whose header claims width x height pixels of 8-bit RGBA; its
// pixel data is cut short.
void write_png_claim(const std::string& path, int width, int height);
// A real, complete PNG of width x height one-bit grey pixels, all black: highly compressible,
// written quickly, yet every pixel is there.
void write_blank_png(const std::string& path, int width, int height);
// A real, complete baseline JPEG of width x height mid-grey pixels, written directly (a few
// bits a block), so even 20,000 x 20,000 takes milliseconds. With progressive, the frame is
// progressive and holds only its first (DC) scan, which is still a whole, decodable image.
void write_flat_jpeg(const std::string& path, int width, int height, bool progressive = false);
// A real, complete progressive JPEG of width x height mid-grey pixels (one component) with
// scans scans: the DC scan, then scans - 1 identical scans of the AC coefficients that are all
// zero, each coded as a few end-of-band runs. Each scan takes a few dozen bytes and makes the
// decoder visit every block of the picture once more.
void write_scan_bomb_jpeg(const std::string& path, int width, int height, int scans);
// A FIFO at path.
void make_fifo(const std::string& path);
// A Unix socket bound at path (the socket is closed again; its file stays).
void make_socket(const std::string& path);
// A symbolic link at path to target.
void make_symlink(const std::string& target, const std::string& path);

}  // namespace testing_support
