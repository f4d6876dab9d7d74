// The session's five cabinet slots: players 1 to 4 in slots 0 to 3, the Live
// Monitor's relay cabinet in slot 4. Which slots a loop visits, each slot's
// folder, its link role, its sound, and the settings the session keeps for
// players who have not joined.
#pragma once

#include <array>
#include <string>

struct host_settings;

inline constexpr int cabinet_slots = 5;
inline constexpr int player_slots = 4;
inline constexpr int live_monitor_slot = 4;

// The link role in a cabinet's game context.
enum class cabinet_role : int { solo = 0, master = 1, slave = 2, relay = 3 };

// Every slot when the Live Monitor's cabinet exists, else the players'.
int cabinet_loop_count(bool live_monitor, int players);
// Player 1 keeps the data folder itself; players 2 to 4 have
// "/two-cabinets/<n>" in it, the Live Monitor "/live-monitor".
std::string cabinet_folder(const std::string& data_folder, int slot);
// The older place of player 1's saves, tried when the data folder lacks one.
std::string older_player1_folder(const std::string& data_folder);
// The Live Monitor relays; one player plays solo; with more, player 1 leads.
cabinet_role cabinet_role_of(int slot, int players);

// The gains of a cabinet's two sample chips: only player 1's cabinet plays
// the music, and the Live Monitor is silent.
struct cabinet_gains {
  float music = 0.0f;
  float effects = 0.0f;
};
cabinet_gains cabinet_sound_gains(int slot, const host_settings& settings);

// The settings of players who have not joined: the defaults of a new
// cabinet, with empty controls and the pad chosen automatically.
void init_cabinet_settings(std::array<host_settings, player_slots>& settings);
