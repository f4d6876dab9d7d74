// A test-only game for the program's start: its registration, ROM set and
// game host (registered as the program's host), and the fixture that makes
// its set: invented file names and CRC-32s, the listings that name them in an
// assets folder, the set's zip and the I/O board BIOS zip beside it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/game/game_host.h"

namespace start_test_game {

inline constexpr std::string_view id = "kxstart";
inline constexpr const char* title = "Start Test";
inline constexpr const char* zip_name = "kxstart.zip";
inline constexpr const char* bios_zip_name = "karvexio.zip";

// The host: the game's save file and default EEPROM are settable by tests.
class host final : public game_host {
 public:
  const ::romset& romset() const override;
  const ::control_layout& control_layout() override;
  std::vector<uint8_t> default_eeprom() const override { return default_image; }
  std::string save_file_name() const override { return save_name; }
  std::string save_data() const override { return data; }
  void load_save_data(const std::string& bytes) override { loaded = bytes; }
  uint64_t save_generation() const override { return generation; }

  std::vector<uint8_t> default_image;
  std::string save_name;
  std::string data;
  std::string loaded;
  uint64_t generation = 0;
};

// The program's host (the one game_host_instance builds).
host& program_host();

// Writes the listings into `assets` ("games/common.romset" and the set's own)
// and the two zips into `folder`; `set_zip` names the set's archive there.
void write_set(const std::string& assets, const std::string& folder,
               const std::string& set_zip = zip_name, bool with_bios = true);
// Another archive: the same members but one, so that the set's identifying file is missing.
void write_foreign_zip(const std::string& path);

}  // namespace start_test_game
