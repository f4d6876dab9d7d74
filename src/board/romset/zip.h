// Reading zip archives: the central directory, and unpacking one member
// (stored or raw deflate) with its CRC-32 checked, whole or as a stream.
#pragma once

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct zip_member {
  std::string name;  // the stored name after its last "/"
  uint32_t crc = 0;
  uint32_t compressed_size = 0;
  uint32_t size = 0;           // uncompressed
  uint32_t header_offset = 0;  // offset of its local header
  uint16_t method = 0;
};

// An open archive file, closed with the object.
class zip_file {
 public:
  zip_file() = default;
  explicit zip_file(int descriptor) : descriptor_(descriptor) {}
  zip_file(zip_file&& other) noexcept : descriptor_(other.descriptor_) { other.descriptor_ = -1; }
  zip_file& operator=(zip_file&& other) noexcept;
  zip_file(const zip_file&) = delete;
  zip_file& operator=(const zip_file&) = delete;
  ~zip_file();

  bool is_open() const { return descriptor_ >= 0; }
  // Exactly `count` bytes from `offset`; false on a short read (the file
  // shrank or could not be read).
  bool read_at(uint64_t offset, uint8_t* out, size_t count) const;

 private:
  int descriptor_ = -1;
};

// An archive and its members in central-directory order. Read from a file,
// it keeps the file open and reads member data from it as it is unpacked;
// held in memory, `bytes` is the whole archive.
struct zip_archive {
  std::vector<uint8_t> bytes;
  zip_file file;
  uint64_t size = 0;  // of the file when it was opened, or of `bytes`
  std::vector<zip_member> members;
};

// Reads a zip file's directory and lists its members; false for anything that
// is not a readable archive of at least 22 and at most 256 MiB bytes.
bool read_zip_directory(const std::string& path, zip_archive& archive);

// Lists the members of the archive held in archive.bytes.
bool parse_zip_directory(zip_archive& archive);

// Unpacks one member into output; true when it is whole and its CRC-32 matches.
bool extract_zip_member(const zip_archive& archive, const zip_member& member,
                        std::vector<uint8_t>& output);

// One member's unpacked bytes in order, a piece at a time, with the checks of
// extract_zip_member: `open` those of the local header and the sizes, `begin`
// those of the method; `finish` after the last byte tells whether the member
// was whole with its CRC-32.
class zip_member_stream {
 public:
  zip_member_stream() = default;
  zip_member_stream(const zip_member_stream&) = delete;
  zip_member_stream& operator=(const zip_member_stream&) = delete;
  ~zip_member_stream();

  bool open(const zip_archive& archive, const zip_member& member);
  bool begin();
  // Up to `room` of the next bytes (never past the member's size) into
  // `out`; 0 at the end or after a fault.
  size_t read(uint8_t* out, size_t room);
  bool finish();
  uint64_t produced() const { return produced_; }

 private:
  bool refill();
  bool step();

  const zip_archive* archive_ = nullptr;
  const zip_member* member_ = nullptr;
  uint64_t data_ = 0;      // offset of the compressed data
  uint64_t consumed_ = 0;  // compressed bytes handed to the inflater so far
  uint64_t produced_ = 0;  // unpacked bytes given out so far
  uLong crc_ = 0;
  z_stream inflater_{};
  bool inflating_ = false;  // inflater_ is initialised
  bool ended_ = false;      // the deflate stream ended
  bool failed_ = false;
  std::vector<uint8_t> input_;  // read from the file for the inflater
};
