// The fighting game's named backdrops: eight tile-map hashes of its fixed
// stage backdrops, each named after the picture ("title" or "select") that
// replaces it, and the rule by which the board knows a frame shows sky. The
// pictures reach the board only on a machine that runs this game.
#include <algorithm>
#include <utility>

#include "games/pn/pn.h"
#include "machine/karvex.h"

namespace game::pn {
namespace {

// The screen word of the stages whose backdrop is open sky.
constexpr uint32_t sky_screen_word = 0x5020f0;

}  // namespace

const std::array<backdrop_name, 8> backdrop_names{{
    {"title", 0x6e31a62b},
    {"title", 0x5511db88},
    {"select", 0xfa5cc994},
    {"select", 0x282467f8},
    {"select", 0xa7c660d4},
    {"select", 0x46ffddc5},
    {"select", 0x14d0cd96},
    {"select", 0xbc13456},
}};

std::vector<uint32_t> backdrop_hashes(std::string_view name) {
  std::vector<uint32_t> hashes;
  for (const backdrop_name& entry : backdrop_names)
    if (entry.name == name) hashes.push_back(entry.hash);
  return hashes;
}

std::optional<std::string_view> backdrop_for_hash(uint32_t hash) {
  for (const backdrop_name& entry : backdrop_names)
    if (entry.hash == hash) return entry.name;
  return std::nullopt;
}

bool backdrop_is_sky(uint32_t screen_word, bool previous) {
  if (screen_word == 0) return previous;
  return screen_word == sky_screen_word;
}

bool load_backdrop_art(karvex& board, std::string_view name, std::vector<uint32_t>&& pixels,
                       int32_t width, int32_t height) {
  const std::shared_ptr<gameplay_state> state = state_of(board);
  if (!state) return false;
  return board.load_backdrop_art(name, std::move(pixels), width, height);
}

std::vector<std::string> backdrop_art_names(karvex& board) {
  const std::shared_ptr<gameplay_state> state = state_of(board);
  std::vector<std::string> names;
  if (!state) return names;
  for (const backdrop_name& entry : backdrop_names) {
    if (std::find(names.begin(), names.end(), entry.name) == names.end())
      names.emplace_back(entry.name);
  }
  return names;
}

}  // namespace game::pn
