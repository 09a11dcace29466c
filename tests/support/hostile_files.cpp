/*
 * Builds image files byte by byte, and creates special files, for tests that need inputs an
 * ordinary encoder would not give. The PNG writers open a stream that already holds the signature
 * and add chunks to it, each with its length and checksum. The JPEG writers gather marker segments
 * and entropy-coded bits in a string, in the order a decoder needs them (tables and frame before
 * the scans), and write it out at the end.
 */
#include "support/hostile_files.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace testing_support {

namespace {

// Highest byte first, the order PNG requires: 300 becomes 00 00 01 2C.
void put32(std::string& out, std::uint32_t v) {
  out += static_cast<char>(v >> 24);
  out += static_cast<char>(v >> 16);
  out += static_cast<char>(v >> 8);
  out += static_cast<char>(v);
}

void put16(std::string& out, unsigned v) {
  out += static_cast<char>(v >> 8);
  out += static_cast<char>(v);
}

// The type must be exactly four characters, because the checksum reads four bytes of it.
void png_chunk(std::ofstream& out, const char* type, const std::string& data) {
  std::string bytes;
  put32(bytes, static_cast<std::uint32_t>(data.size()));
  bytes += type;
  bytes += data;
  // The checksum runs over type and data but not the length, so it is started on the type and
  // continued on the data. For an empty chunk such as IEND it covers the type alone.
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type), 4);
  crc = crc32(crc, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()));
  put32(bytes, static_cast<std::uint32_t>(crc));
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string png_header(int width, int height, int depth, int colour) {
  std::string ihdr;
  put32(ihdr, static_cast<std::uint32_t>(width));
  put32(ihdr, static_cast<std::uint32_t>(height));
  ihdr += static_cast<char>(depth);
  ihdr += static_cast<char>(colour);
  ihdr += std::string(3, '\0');  // deflate, adaptive filtering, no interlace
  return ihdr;
}

std::ofstream open_out(const std::string& path) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write " + path);
  out.write("\x89PNG\r\n\x1a\n", 8);
  return out;
}

// Entropy-coded JPEG data, most significant bit first, with a 0x00 after every 0xFF byte.
class JpegBits {
 public:
  // Keeps a reference, so the string must outlive this object. Bits reach it in whole bytes; up to
  // seven wait in byte_ until flush, which must come before anything else is appended to the
  // string.
  explicit JpegBits(std::string& out) : out_(out) {}
  // Appends the low bits of value, highest first: put(5, 4) adds 0101. With a width of 0 it adds
  // nothing, which the end-of-band code for a run of one block relies on.
  void put(unsigned value, int bits) {
    for (int b = bits - 1; b >= 0; --b) {
      byte_ = static_cast<unsigned char>((byte_ << 1) | ((value >> b) & 1));
      if (++filled_ == 8) emit();
    }
  }
  // Pads the last byte with one bits.
  void flush() {
    while (filled_ != 0) put(1, 1);
  }

 private:
  void emit() {
    out_ += static_cast<char>(byte_);
    // A bare 0xFF in scan data would read as the start of a marker; the zero after it tells the
    // decoder it is data.
    if (byte_ == 0xFF) out_ += '\0';
    byte_ = 0;
    filled_ = 0;
  }
  std::string& out_;
  unsigned char byte_ = 0;
  int filled_ = 0;
};

void jpeg_segment(std::string& out, unsigned char marker, const std::string& body) {
  out += '\xFF';
  out += static_cast<char>(marker);
  // The length field counts its own two bytes but not the marker: a 65-byte quantisation table
  // gives 67. A body can therefore hold at most 65533 bytes.
  put16(out, static_cast<unsigned>(body.size() + 2));
  out += body;
}

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!file) throw std::runtime_error("cannot write " + path);
}

}  // namespace

void write_png_claim(const std::string& path, int width, int height) {
  std::ofstream out = open_out(path);
  png_chunk(out, "IHDR", png_header(width, height, 8, 6));
  // The start of the first row: a filter byte and a few pixels, then nothing.
  const std::string row(13, '\0');
  std::vector<Bytef> packed(compressBound(row.size()));
  // Holds the buffer's capacity going in and the compressed length coming out, which is what the
  // IDAT chunk is cut to.
  uLongf size = packed.size();
  compress(packed.data(), &size, reinterpret_cast<const Bytef*>(row.data()), row.size());
  png_chunk(out, "IDAT", std::string(reinterpret_cast<const char*>(packed.data()), size));
  png_chunk(out, "IEND", "");
  if (!out) throw std::runtime_error("cannot write " + path);
}

void write_blank_png(const std::string& path, int width, int height) {
  std::ofstream out = open_out(path);
  png_chunk(out, "IHDR", png_header(width, height, 1, 0));
  // Every row: filter "none" and width bits of zero.
  const std::string row(1 + (static_cast<std::size_t>(width) + 7) / 8, '\0');
  // Zeroed, because deflateInit reads the allocator fields and takes null as a request for the
  // default ones.
  z_stream z{};
  deflateInit(&z, Z_BEST_COMPRESSION);
  std::vector<Bytef> packed(1 << 20);
  std::string idat;
  auto drain = [&](int flush) {
    // A completely filled buffer may mean more output is waiting, so deflate is called again until
    // it leaves room. By then it has consumed the whole row or, with Z_FINISH, ended the stream.
    do {
      z.next_out = packed.data();
      z.avail_out = static_cast<uInt>(packed.size());
      deflate(&z, flush);
      idat.append(reinterpret_cast<const char*>(packed.data()), packed.size() - z.avail_out);
    } while (z.avail_out == 0);
  };
  for (int y = 0; y < height; ++y) {
    // Set again for each row because deflate moves next_in forward. One row buffer serves the
    // whole picture, so the raw pixels are never all in memory.
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(row.data()));
    z.avail_in = static_cast<uInt>(row.size());
    drain(Z_NO_FLUSH);
  }
  drain(Z_FINISH);
  deflateEnd(&z);
  // Written after all rows are compressed, since a chunk's length comes before its data.
  png_chunk(out, "IDAT", idat);
  png_chunk(out, "IEND", "");
  if (!out) throw std::runtime_error("cannot write " + path);
}

void write_flat_jpeg(const std::string& path, int width, int height, bool progressive) {
  std::string out = "\xFF\xD8";
  auto segment = [&](unsigned char marker, const std::string& body) {
    out += '\xFF';
    out += static_cast<char>(marker);
    put16(out, static_cast<unsigned>(body.size() + 2));
    out += body;
  };
  segment(0xDB, std::string(1, '\0') + std::string(64, '\1'));  // table 0, all ones
  std::string frame;
  frame += '\x08';
  // Height comes before width here, the reverse of PNG, and each has 16 bits, so 65535 is the
  // largest value that fits.
  put16(frame, static_cast<unsigned>(height));
  put16(frame, static_cast<unsigned>(width));
  frame += std::string("\x01\x01\x11\x00", 4);  // one component, 1x1 sampling, table 0
  segment(progressive ? 0xC2 : 0xC0, frame);
  // The usual luminance tables; only the DC code of category 0 ("00") and the AC end of
  // block ("1010") are ever used.
  const unsigned char dc_bits[16] = {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
  // Entry i is the number of codes of i + 1 bits; they add up to the 162 values below. Codes are
  // handed out in order: two of 2 bits, one of 3, then 1010 for the fourth value, 0x00, the end of
  // block. Reordering either table would change the code that the scan data uses.
  const unsigned char ac_bits[16] = {0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d};
  const unsigned char ac_values[162] = {
      0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61,
      0x07, 0x22, 0x71, 0x14, 0x32, 0x81, 0x91, 0xa1, 0x08, 0x23, 0x42, 0xb1, 0xc1, 0x15, 0x52,
      0xd1, 0xf0, 0x24, 0x33, 0x62, 0x72, 0x82, 0x09, 0x0a, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x25,
      0x26, 0x27, 0x28, 0x29, 0x2a, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x43, 0x44, 0x45,
      0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5a, 0x63, 0x64,
      0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x83,
      0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99,
      0x9a, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6,
      0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3,
      0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe1, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8,
      0xe9, 0xea, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa};
  std::string tables;
  tables += '\x00';
  tables.append(reinterpret_cast<const char*>(dc_bits), 16);
  for (int v = 0; v < 12; ++v) tables += static_cast<char>(v);
  tables += '\x10';
  tables.append(reinterpret_cast<const char*>(ac_bits), 16);
  tables.append(reinterpret_cast<const char*>(ac_values), sizeof ac_values);
  segment(0xC4, tables);
  // The first scan: baseline covers coefficients 0-63, a progressive first scan the DC only.
  segment(0xDA, progressive ? std::string("\x01\x01\x00\x00\x00\x00", 6)
                            : std::string("\x01\x01\x00\x00\x3f\x00", 6));

  // Partial blocks at the right and bottom edges count as whole ones: 20 x 9 pixels give 3 x 2 = 6
  // blocks. Widening before the multiplication keeps the product from overflowing an int.
  const std::uint64_t blocks = ((static_cast<std::uint64_t>(width) + 7) / 8) *
                               ((static_cast<std::uint64_t>(height) + 7) / 8);
  // Six bits a block ("00" then "1010"), or two for the DC-only scan; the last byte is padded
  // with one bits. No byte of the data is 0xFF, so nothing needs stuffing.
  const unsigned bits_per_block = progressive ? 2 : 6;
  std::uint64_t bits = blocks * bits_per_block;
  std::string data;
  data.reserve(bits / 8 + 1);
  unsigned accumulator = 0;
  int filled = 0;
  const unsigned pattern = progressive ? 0x0 : 0x0A;  // 00 or 001010
  // Four baseline blocks make 24 bits, 001010 four times over, which come out as the bytes 28 A2
  // 8A.
  for (std::uint64_t b = 0; b < blocks; ++b) {
    accumulator = (accumulator << bits_per_block) | pattern;
    filled += static_cast<int>(bits_per_block);
    while (filled >= 8) {
      data += static_cast<char>((accumulator >> (filled - 8)) & 0xFF);
      filled -= 8;
    }
    // Drops the bits already written, leaving fewer than eight for the next block to follow.
    accumulator &= (1u << filled) - 1;
  }
  // A single baseline block leaves six bits, 001010, and two one bits fill the byte to 0x2B. When
  // the bits end on a byte boundary, nothing is added.
  if (filled > 0)
    data += static_cast<char>(((accumulator << (8 - filled)) | ((1u << (8 - filled)) - 1)) & 0xFF);
  out += data;
  out += "\xFF\xD9";

  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(out.data(), static_cast<std::streamsize>(out.size()));
  if (!file) throw std::runtime_error("cannot write " + path);
}

void write_scan_bomb_jpeg(const std::string& path, int width, int height, int scans) {
  std::string out = "\xFF\xD8";
  jpeg_segment(out, 0xDB, std::string(1, '\0') + std::string(64, '\1'));  // table 0, all ones
  std::string frame;
  frame += '\x08';
  put16(frame, static_cast<unsigned>(height));
  put16(frame, static_cast<unsigned>(width));
  frame += std::string("\x01\x01\x11\x00", 4);  // one component, 1x1 sampling, table 0
  jpeg_segment(out, 0xC2, frame);
  // DC table 0: a one-bit code "0" for a difference of category 0, the only one used.
  std::string dc_table("\x00\x01", 2);
  // No codes of 2 to 16 bits; the zero byte added after these counts is the one symbol.
  dc_table += std::string(15, '\0');
  dc_table += '\0';
  jpeg_segment(out, 0xC4, dc_table);
  // AC table 0: four-bit codes for the end-of-band runs EOB0 ... EOB14 (symbols 0x00 ... 0xE0).
  std::string ac_table("\x10\x00\x00\x00\x0F", 5);
  ac_table += std::string(12, '\0');
  // Fifteen codes of equal length are numbered from 0 in symbol order, so the four-bit code of
  // EOBr is r itself. The scan below writes r directly because of this.
  for (int r = 0; r <= 14; ++r) ac_table += static_cast<char>(r << 4);
  jpeg_segment(out, 0xC4, ac_table);

  const std::uint64_t blocks = ((static_cast<std::uint64_t>(width) + 7) / 8) *
                               ((static_cast<std::uint64_t>(height) + 7) / 8);
  // The DC scan: every block's difference is 0.
  jpeg_segment(out, 0xDA, std::string("\x01\x01\x00\x00\x00\x00", 6));
  {
    JpegBits bits(out);
    for (std::uint64_t b = 0; b < blocks; ++b) bits.put(0, 1);
    bits.flush();
  }
  // The AC scans: coefficients 1 to 63, every block's band empty, in runs of at most 32767
  // blocks (EOBr: the code of r, then r bits of the run beyond 2^r).
  std::string ac_scan;
  {
    JpegBits bits(ac_scan);
    // For 40000 blocks the first run is 32767: r is 14, and 16383 follows in 14 bits. The 7233
    // left give r = 12 and 3137 in 12 bits. The cap keeps r within the fifteen symbols of the
    // table.
    for (std::uint64_t left = blocks; left > 0;) {
      const std::uint64_t run = std::min<std::uint64_t>(left, 32767);
      int r = 0;
      while ((std::uint64_t{2} << r) <= run) ++r;
      bits.put(static_cast<unsigned>(r), 4);
      bits.put(static_cast<unsigned>(run - (std::uint64_t{1} << r)), r);
      left -= run;
    }
    bits.flush();
  }
  // Starts at 1 because the DC scan is the first; with scans at 1 or below, no AC scan is added.
  // The coded data is the same each time, so it is built once and repeated behind a new scan
  // header.
  for (int s = 1; s < scans; ++s) {
    jpeg_segment(out, 0xDA, std::string("\x01\x01\x00\x01\x3F\x00", 6));
    out += ac_scan;
  }
  out += "\xFF\xD9";
  write_file(path, out);
}

void make_fifo(const std::string& path) {
  if (::mkfifo(path.c_str(), 0644) != 0)
    throw std::system_error(errno, std::generic_category(), "mkfifo");
}

void make_socket(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "socket");
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The path needs room for its terminating zero, so a length equal to the array is refused too,
  // before the copy.
  if (path.size() >= sizeof address.sun_path) {
    ::close(fd);
    throw std::runtime_error("socket path too long: " + path);
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int rc = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  // Saved at once, because close may overwrite errno before the failure is reported.
  const int error = errno;
  ::close(fd);
  if (rc != 0) throw std::system_error(error, std::generic_category(), "bind");
}

void make_symlink(const std::string& target, const std::string& path) {
  // The target is stored as text and need not exist, so dangling links can be made too.
  if (::symlink(target.c_str(), path.c_str()) != 0)
    throw std::system_error(errno, std::generic_category(), "symlink");
}

}  // namespace testing_support
