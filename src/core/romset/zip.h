// Reading zip archives: the central directory, and unpacking one member
// (stored or raw deflate) with its CRC-32 checked.
#pragma once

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

// A whole archive file in memory and its members in central-directory order.
struct zip_archive {
  std::vector<uint8_t> bytes;
  std::vector<zip_member> members;
};

// Reads a zip file whole and lists its members; false for anything that is not
// a readable archive of at least 22 and at most 256 MiB bytes.
bool read_zip_directory(const std::string& path, zip_archive& archive);

// Lists the members of the archive already held in archive.bytes.
bool parse_zip_directory(zip_archive& archive);

// Unpacks one member into output; true when it is whole and its CRC-32 matches.
bool extract_zip_member(const zip_archive& archive, const zip_member& member,
                        std::vector<uint8_t>& output);
