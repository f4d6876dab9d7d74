// The process-wide registry of games, keyed by the game's id. Game modules
// register from static initialisers; everything else looks games up here.
#pragma once

#include <iosfwd>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "board/game/records.h"

namespace game {

// Adds a registration; aborts on a missing record, an empty id or a duplicate id.
void register_game(const registration& entry);

// The registered ids, sorted ascending by bytes.
std::vector<std::string_view> sorted_game_ids();

// The registration with that id; prints the known ids and exits with code 2 when none.
const registration& find_game(std::string_view id);

// The registered id equal to the key, or nothing; never fails.
std::optional<std::string_view> find_game_entry(std::string_view id);

// The registration's records, through find_game.
const profile& game_profile(std::string_view id);
const controls& game_controls(std::string_view id);
presentation& game_presentation(std::string_view id);

// The game's high-level coprocessor runner and reset; both empty without a factory.
std::pair<std::function<void()>, std::function<void()>> create_game_xgu_hle(std::string_view id,
                                                                            karvex& machine);

// The game's hooks record; every member zero or empty without a factory.
gameplay_callbacks create_game_gameplay(std::string_view id, karvex& machine);

// A scripted-input player, or null when the game has none or does not know the mode.
std::unique_ptr<auto_play> create_game_auto_play(std::string_view id, const std::string_view& mode,
                                                 int number, bool flag);

// Reads one game-specific test-script command; false when the game has no reader.
bool parse_game_script_command(std::string_view id, std::string_view word, std::istringstream& rest,
                               script_frames& frames);

}  // namespace game
