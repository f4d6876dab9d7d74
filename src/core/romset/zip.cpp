/*
 * Loads a zip archive whole into memory, lists its members from the central directory and unpacks
 * them one at a time. Reading from disk ends in the same parser that serves bytes already in
 * memory. The parser records sizes, method, CRC and header offset, and extraction later applies
 * them to the same byte buffer, so that buffer must stay unchanged between the two. Offsets and
 * lengths taken from the archive are compared with the space left before the bytes they lead to
 * are read.
 */
#include "core/romset/zip.h"

#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

namespace {

constexpr uint64_t smallest_archive = 22;  // an end-of-directory record alone
constexpr uint64_t largest_archive = 0x10000000;
// 64 MiB, which bounds the allocation made from a size the archive itself states.
constexpr uint64_t largest_member = 0x4000000;
constexpr uint64_t longest_comment = 65535;
constexpr uint32_t end_signature = 0x06054b50;
constexpr uint32_t directory_signature = 0x02014b50;
constexpr uint32_t local_signature = 0x04034b50;
constexpr uint64_t directory_record_size = 46;
constexpr uint64_t local_header_size = 30;

uint16_t le16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}

// Each byte is widened before its shift, since a top byte of 0x80 or more would not fit a signed
// int when shifted by 24.
uint32_t le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

struct file_closer {
  void operator()(FILE* file) const { std::fclose(file); }
};

// The caller sizes output to the expected length first; a stream that yields more or fewer bytes
// fails.
bool inflate_raw(const uint8_t* input, uint32_t input_size, std::vector<uint8_t>& output) {
  z_stream stream{};
  // Negative window bits select raw deflate, without the zlib header and trailer, which is how zip
  // stores it.
  if (inflateInit2(&stream, -15) != Z_OK) return false;
  // zlib refuses a null output pointer even when nothing is to be written.
  uint8_t spare = 0;
  stream.next_in = const_cast<Bytef*>(input);
  stream.avail_in = input_size;
  stream.next_out = output.empty() ? &spare : output.data();
  stream.avail_out = static_cast<uInt>(output.size());
  // All input and output space is given at once, so one call must reach the end of the stream. The
  // total_out test then rejects a stream that ends early.
  int status = inflate(&stream, Z_FINISH);
  bool whole = status == Z_STREAM_END && stream.total_out == output.size();
  inflateEnd(&stream);
  return whole;
}

}  // namespace

bool read_zip_directory(const std::string& path, zip_archive& archive) {
  archive.bytes.clear();
  archive.members.clear();
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return false;
  uint64_t size = std::filesystem::file_size(path, error);
  if (error || size < smallest_archive || size > largest_archive) return false;
  std::unique_ptr<FILE, file_closer> file(std::fopen(path.c_str(), "rb"));
  if (!file) return false;
  archive.bytes.resize(size);
  if (std::fread(archive.bytes.data(), 1, size, file.get()) != size) {
    archive.bytes.clear();
    return false;
  }
  return parse_zip_directory(archive);
}

// A false return can leave the members read before the bad record in the list, so callers must
// heed the result.
bool parse_zip_directory(zip_archive& archive) {
  archive.members.clear();
  const std::vector<uint8_t>& bytes = archive.bytes;
  const uint64_t size = bytes.size();
  if (size < smallest_archive || size > largest_archive) return false;

  // The end record can sit no further back than its own 22 bytes plus the longest comment. For
  // 100000 bytes the search stops at 100000 - 22 - 65535 = 34443.
  uint64_t lowest =
      size - smallest_archive > longest_comment ? size - smallest_archive - longest_comment : 0;
  uint64_t end_record = size;  // none found
  // Starts one past the last possible place because the test decrements first; lowest itself is
  // still examined, even when it is 0.
  for (uint64_t at = size - smallest_archive + 1; at-- > lowest;) {
    if (le32(&bytes[at]) == end_signature) {
      end_record = at;
      break;
    }
  }
  if (end_record == size) return false;

  const uint32_t count = le16(&bytes[end_record + 10]);
  uint64_t at = le32(&bytes[end_record + 16]);
  archive.members.reserve(count);
  while (archive.members.size() < count) {
    // Comparing with the space left, after checking at against size, keeps the subtraction from
    // wrapping.
    if (at > size || size - at < directory_record_size) return false;
    const uint8_t* record = &bytes[at];
    if (le32(record) != directory_signature) return false;
    const uint64_t name_length = le16(record + 28);
    if (size - at - directory_record_size < name_length) return false;
    zip_member member;
    member.method = le16(record + 10);
    member.crc = le32(record + 16);
    member.compressed_size = le32(record + 20);
    member.size = le32(record + 24);
    member.header_offset = le32(record + 42);
    std::string_view name(reinterpret_cast<const char*>(record + directory_record_size),
                          name_length);
    // Folders are dropped, so "set/a.bin" becomes "a.bin", and members from different folders can
    // share a name.
    size_t slash = name.rfind('/');
    if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
    member.name = name;
    archive.members.push_back(std::move(member));
    at += directory_record_size + name_length + le16(record + 30) + le16(record + 32);
  }
  return true;
}

bool extract_zip_member(const zip_archive& archive, const zip_member& member,
                        std::vector<uint8_t>& output) {
  const std::vector<uint8_t>& bytes = archive.bytes;
  const uint64_t size = bytes.size();
  const uint64_t header = member.header_offset;
  if (header > size || size - header < local_header_size) return false;
  if (le32(&bytes[header]) != local_signature) return false;
  // The name and extra lengths come from the local header, as they may differ from those in the
  // directory.
  const uint64_t data =
      header + local_header_size + le16(&bytes[header + 26]) + le16(&bytes[header + 28]);
  if (data > size || size - data < member.compressed_size) return false;
  // Must precede the resize, which would otherwise allocate whatever size the directory gives.
  if (member.size > largest_member) return false;
  output.resize(member.size);
  const uint8_t* input = bytes.data() + data;
  switch (member.method) {
    case 0:
      if (member.compressed_size != member.size) return false;
      if (member.size) std::memcpy(output.data(), input, member.size);
      break;
    case 8:
      if (!inflate_raw(input, member.compressed_size, output)) return false;
      break;
    default:
      return false;
  }
  // The check comes after unpacking, so output is already filled when a mismatch returns false.
  uLong crc = crc32_z(0L, Z_NULL, 0);
  crc = crc32_z(crc, output.data(), output.size());
  return static_cast<uint32_t>(crc) == member.crc;
}
