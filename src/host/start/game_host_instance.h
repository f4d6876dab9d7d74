// The program's one game host, built on first use by the factory a game module
// registers, and the running game's id and title taken from it.
#pragma once

#include <memory>
#include <string_view>

class game_host;

using game_host_factory = std::unique_ptr<game_host> (*)();

// Called by the game module from a static initialiser; a second factory aborts.
void set_game_host_factory(game_host_factory factory);

// The game host; null when no game module is part of the program.
game_host* game_host_instance();
// A further host of the same game, made by the registered factory (one per
// board that runs beside the first); null without a game module.
std::unique_ptr<game_host> make_game_host();

// The game this program is built for when no game module says otherwise.
inline constexpr std::string_view program_game_id = "qd";

// The running game's id: its ROM set's id, or program_game_id without a host.
std::string_view current_game_id();
// The game's title from its registry profile; a game the registry does not
// know ends the process as the registry's lookup does.
const char* current_game_title();
