// Helpers of the ROM-set tests: a scratch folder, synthetic ROM files whose
// CRC-32s the tests compute, zip archives made by Python's zipfile, and
// patches to those archives' central directories.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace romset_test {

using bytes = std::vector<uint8_t>;

// A fresh folder under the system's temporary folder, removed with the object.
class scratch_folder {
 public:
  scratch_folder();
  ~scratch_folder();
  const std::filesystem::path& path() const { return path_; }
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

uint32_t crc_of(const bytes& data);
// Bytes 0..n-1 of a fixed pseudo-random stream picked by seed.
bytes pattern(size_t n, uint32_t seed);
// data with four bytes appended so that its CRC-32 becomes crc.
bytes with_crc(bytes data, uint32_t crc);

void write_file(const std::string& path, const bytes& data);
void write_text(const std::string& path, const std::string& text);
bytes read_file(const std::string& path);

struct zip_entry {
  std::string arcname;  // may hold folders
  bytes data;
  bool deflated = true;
};

// Makes an archive with Python's zipfile (one Python for the whole test program);
// comment_bytes adds an archive comment.
void make_zip(const std::string& path, const std::vector<zip_entry>& entries,
              size_t comment_bytes = 0);

// Field offsets in a central-directory record.
inline constexpr size_t cd_method = 10;
inline constexpr size_t cd_crc = 16;
inline constexpr size_t cd_compressed_size = 20;
inline constexpr size_t cd_size = 24;
inline constexpr size_t cd_header_offset = 42;

// Overwrites a 16- or 32-bit field of the index-th central-directory record.
void patch_directory(const std::string& path, size_t index, size_t field, uint32_t value,
                     int width);
// Offset of the index-th member's data (after its local header).
size_t member_data_offset(const std::string& path, size_t index);

}  // namespace romset_test
