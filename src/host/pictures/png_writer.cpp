/*
 * Builds a PNG file in memory: the pixels are laid out as raw rows, compressed in one go, and
 * wrapped in header, data and end chunks. An empty vector stands for failure throughout, as a
 * finished file always has bytes. Writing to disk is a separate last step, so callers can encode
 * first and place the file their own way.
 */
#include "host/pictures/png_writer.h"

#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <limits>

#include "base/log/log.h"
#include "host/files/atomic_file.h"

namespace {

// PNG numbers are stored with the highest byte first: 800 becomes 0, 0, 3, 32.
void put_u32(std::vector<unsigned char>& out, uint32_t value) {
  out.push_back(static_cast<unsigned char>(value >> 24));
  out.push_back(static_cast<unsigned char>(value >> 16));
  out.push_back(static_cast<unsigned char>(value >> 8));
  out.push_back(static_cast<unsigned char>(value));
}

// Appends a chunk: its length, type and data, and the CRC-32 of type and data.
void put_chunk(std::vector<unsigned char>& out, const char* type, const unsigned char* data,
               size_t size) {
  put_u32(out, static_cast<uint32_t>(size));
  // Kept as an offset, not a pointer, because the inserts below may move the vector's storage. It
  // lies past the length, which the CRC doesn't cover.
  size_t type_at = out.size();
  out.insert(out.end(), type, type + 4);
  // The end chunk passes null and size 0, so there is nothing to add but its type still gets a
  // CRC.
  if (size) out.insert(out.end(), data, data + size);
  uLong crc = crc32(0L, Z_NULL, 0);
  crc = crc32_z(crc, out.data() + type_at, 4 + size);
  put_u32(out, static_cast<uint32_t>(crc));
}

}  // namespace

std::vector<unsigned char> encode_png(const uint32_t* pixels, int width, int height) {
  if (width <= 0 || height <= 0 || !pixels) return {};
  // The image data (a filter byte and three bytes a pixel per row) and the
  // compressed stream, whose length one chunk must be able to give.
  uint64_t row_bytes = 1 + 3 * uint64_t(width);
  // Worked out in 64 bits, where even the largest int width and height fit, so the limit below
  // sees the true size. A 640 x 480 picture needs 1921 x 480 = 922080 bytes.
  uint64_t raw_size = row_bytes * uint64_t(height);
  if (raw_size > std::numeric_limits<uint32_t>::max() / 2) return {};

  std::vector<unsigned char> raw(raw_size);
  unsigned char* at = raw.data();
  for (int y = 0; y < height; ++y) {
    const uint32_t* row = pixels + size_t(y) * size_t(width);
    *at++ = 0;  // no filter
    for (int x = 0; x < width; ++x) {
      *at++ = static_cast<unsigned char>(row[x] >> 16);
      *at++ = static_cast<unsigned char>(row[x] >> 8);
      *at++ = static_cast<unsigned char>(row[x]);
    }
  }
  // The worst-case length, so the output buffer can't be too short. compress2 then replaces
  // packed_size with the length really used.
  uLongf packed_size = compressBound(raw.size());
  std::vector<unsigned char> packed(packed_size);
  if (compress2(packed.data(), &packed_size, raw.data(), raw.size(), 6) != Z_OK) return {};
  if (packed_size > std::numeric_limits<int32_t>::max()) return {};

  std::vector<unsigned char> file;
  // The 64 spare bytes cover everything but the compressed data: 8 of signature, 13 of header data
  // and 12 for each of three chunks, 57 in all.
  file.reserve(packed_size + 64);
  static const unsigned char signature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
  file.insert(file.end(), signature, signature + 8);
  std::vector<unsigned char> header;
  put_u32(header, static_cast<uint32_t>(width));
  put_u32(header, static_cast<uint32_t>(height));
  header.insert(header.end(), {8, 2, 0, 0, 0});  // 8 bits, RGB, deflate, no filter, no interlace
  put_chunk(file, "IHDR", header.data(), header.size());
  // Takes packed_size, not packed.size(), which is still the worst-case length.
  put_chunk(file, "IDAT", packed.data(), packed_size);
  put_chunk(file, "IEND", nullptr, 0);
  return file;
}

bool write_png(const std::string& path, const uint32_t* pixels, int width, int height) {
  std::vector<unsigned char> file = encode_png(pixels, width, height);
  if (file.empty()) {
    log_event("png", "png: couldn't encode %dx%d picture for %s\n", width, height, path.c_str());
    return false;
  }
  if (!atomic_write_file(path, file.data(), file.size())) {
    // errno is read right after the failed write, before another call can change it.
    log_event("png", "png: couldn't write %s: %s\n", path.c_str(), std::strerror(errno));
    return false;
  }
  return true;
}
