// ROM sets: the descriptions of the known sets, loading a set from the
// player's zip archives, and reading extracted images from a folder.
//
// regions.h  karvex_regions, the twelve images a board is built from.
// zip.h      zip_archive: reading a zip directory and unpacking members, whole
//            or as a stream read from the open file.
// images.h   (internal) building the working images while the members unpack.
// listing.h  the listing files that name each set's members and their CRC-32s.
// romset.h   (this file) the romset description, its registry and the loaders.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "board/romset/regions.h"
#include "board/romset/zip.h"

// The size of one working image and the byte it is filled with before the files are laid in.
struct romset_region_layout {
  uint64_t size = 0;
  uint8_t fill = 0;
};

// Where one ROM file goes. Modes: 0 plain; 1 every second byte; 2 byte pairs
// into 16-bit halves of 32-bit words; 3 byte pairs with their bytes exchanged;
// 4 every fourth byte; any other lays nothing in.
struct romset_file {
  const char* name = nullptr;  // the member's file name in the archive
  uint32_t crc = 0;
  uint32_t region = 0;  // working-image index, see romset_region
  uint32_t offset = 0;
  uint32_t mode = 0;
  const char* alt_name = nullptr;  // a second accepted member name, or null
};

// Working-image indices of region_layout and of a file's region, in the sets' own order.
enum romset_region : uint32_t {
  region_maincpu = 0,
  region_copro_tables = 1,
  region_copro_data = 2,
  region_required_a = 3,  // every set has these two, but the board keeps neither
  region_required_b = 4,
  region_sndcpu = 5,
  region_pcm1 = 6,
  region_pcm2 = 7,
  region_polygons = 8,
  region_xgu_program = 9,
  region_mpegcpu = 10,
  region_mpeg = 11,
  region_count = 12,
};

// A coprocessor program file looked for apart from the table.
struct romset_extra_program {
  const char* name = nullptr;
  uint32_t crc = 0;
  const char* message = nullptr;  // shown when it is missing or damaged
};

// The result of loading a set from zip archives.
struct romset_load_result {
  bool ok = false;
  std::string error;  // the message for the player when not ok
  karvex_regions regions;
  bool has_xgu_program = false;
  bool has_ioboard = false;
  bool has_ioboard2 = false;
};

// One known ROM set. Its file table gives where each file goes; the names
// and CRC-32s come from the set's listing in the assets folder, one line per
// table entry in the same order.
struct romset {
  std::string_view id;  // the game id
  const char* zip_name = nullptr;
  const char* set_name = nullptr;
  const char* title = nullptr;
  std::array<romset_region_layout, region_count> region_layout{};
  const romset_file* files = nullptr;  // placement only; names and CRC-32s are null and 0
  size_t file_count = 0;
  const char* listing = nullptr;  // the listing's path under the assets folder
  size_t id_file = 0;             // the file whose CRC-32 recognises an archive as this set
  const romset_extra_program* extra_program = nullptr;
  bool needs_io_bios = false;
  bool needs_adv_io_bios = false;

  // Why the set's listings (the common one and its own) cannot serve; empty
  // when both read whole.
  std::string listing_problem() const;
  // True when the file reads as a zip archive and a member has the set's identifying
  // CRC-32; false also when the set's listing cannot be read.
  bool zip_matches(const std::string& path) const;
  // Finds every file of the set among the archives' members, searched in list order.
  romset_load_result load_zip(const std::vector<std::string>& archive_paths) const;
};

// The files every set holds, checked before a set's own (placement only).
extern const std::array<romset_file, 7> common_romset_files;
// The listing that names the common files and the two I/O board firmware images.
inline constexpr const char* common_romset_listing = "games/common.romset";
// The I/O board firmware images, found by CRC-32.
inline constexpr uint32_t io_bios_crc = 0x2d093304;
inline constexpr uint32_t adv_io_bios_crc = 0xa33f84d1;

// The registry of known sets, filled before main runs.
const romset* find_romset(std::string_view id);
void register_romset(const romset& set);  // aborts on a duplicate id
std::vector<romset> registered_romsets();

// One file's search and placement during a load.
struct romset_load_context {
  const std::vector<zip_archive>& archives;
  std::array<std::vector<uint8_t>, region_count>& images;
  std::vector<std::string>& missing;
  std::vector<uint8_t>& buffer;  // unpacked member, reused from file to file
  std::string& error;
};

// Finds, unpacks and lays in one file; false only for a damaged member.
bool load_romset_file(romset_load_context& context, const romset_file& file);

// Lays a file's bytes into an image by the file's mode, stopping at either's end.
void place_romset_file(std::vector<uint8_t>& image, const std::vector<uint8_t>& bytes,
                       uint32_t offset, uint32_t mode);

// The regions read from a folder of extracted images; none (after the
// message of read_whole_file) when an image is missing or does not read whole.
std::optional<karvex_regions> load_regions(const std::string& folder, std::string_view game_id);

// A regular file's whole content; none, after a line on stderr with the
// game's ROM hint, when it cannot be opened or read whole.
std::optional<std::vector<uint8_t>> read_whole_file(const std::string& path,
                                                    std::string_view game_id);
