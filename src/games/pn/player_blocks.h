// The players' blocks in the game's work RAM, one a player at a fixed
// stride, with the fields that several parts of the module read, and the
// tile map's row length that the name and ranking screens are laid out on.
#pragma once

#include <cstdint>

namespace game::pn {

// From one player's block to the next.
inline constexpr uint32_t player_stride = 0x1800;
// The first player's cast record pointer, character and select position.
inline constexpr uint32_t player_record_word = 0x4006b0;
inline constexpr uint32_t player_character_byte = 0x4006b4;
inline constexpr uint32_t select_position = 0x4006b5;

// Words in a row of the tile map.
inline constexpr uint32_t row_words = 64;

}  // namespace game::pn
