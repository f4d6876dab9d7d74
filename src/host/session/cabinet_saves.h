// A cabinet's saves read into its machine as it is built: one file of its
// folder of exactly the memory's size. Player 1 also looks in the older
// place of its saves; a missing EEPROM takes the game's default image.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

struct cabinet_save_source {
  std::string folder;        // the cabinet's
  std::string older_folder;  // tried when the folder lacks the file; empty: none
  int slot = 0;
  // The game's default EEPROM image (empty: none); asked only for a missing EEPROM.
  std::function<std::vector<uint8_t>()> default_eeprom;
};

// False, with its line logged, when a file is there but cannot be inspected
// or read at exactly `destination`'s size, or the game's default EEPROM has
// another size. A missing file leaves the memory as it is.
bool load_cabinet_save(const cabinet_save_source& source, const std::string& name,
                       std::span<uint8_t> destination, bool eeprom);
