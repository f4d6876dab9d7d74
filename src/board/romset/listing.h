// The listing files beside the program that name a set's members. Each data
// line is "<name> <crc32> [<alternative name>]": the member's file name, its
// CRC-32 as eight hexadecimal digits, and optionally a second accepted name,
// separated by blanks. Lines are in the order of the set's file table; blank
// lines and lines starting with '#' are skipped.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

struct romset_listing_entry {
  std::string name;
  uint32_t crc = 0;
  std::string alt_name;  // empty: none
};

// Reads a listing that must hold exactly `expected` entries; on failure
// `error` names the file and what is wrong with it (an empty listing: what it
// needs, and the tool that prints it).
bool read_romset_listing(const std::filesystem::path& path, size_t expected,
                         std::vector<romset_listing_entry>& entries, std::string& error);

// The folder that holds the listings: the one set here, else "assets" beside
// the program. Set it before loading; the loaders only read it.
std::filesystem::path romset_assets_folder();
void set_romset_assets_folder(const std::filesystem::path& folder);
