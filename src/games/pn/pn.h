// Pugnara, the fighting game: its registry key and the entry point by which
// its named backdrop pictures reach the board.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

class karvex;

namespace game::pn {

inline constexpr std::string_view game_id = "pn";

// --- backdrops.cpp ---
// A named backdrop picture (width x height pixels, 0x00RRGGBB) for a machine
// running this game; false for any other machine or a picture the board refuses.
bool load_backdrop_picture(karvex& machine, std::string_view name, std::vector<uint32_t>&& pixels,
                           int32_t width, int32_t height);

}  // namespace game::pn
