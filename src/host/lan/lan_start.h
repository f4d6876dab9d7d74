// The start of a linked LAN race: the "KXLS" start packet the host sends once
// every racer is ready (the game fingerprint, the generation, the shared
// race settings), its check on every computer, the game fingerprint that
// proves all computers run the same game data and build, the roster check
// that sets the link up, and the NVRAM range test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "board/ioboard/eeprom_93c46.h"
#include "board/romset/regions.h"
#include "host/lan/lan_link.h"

class karvex;
struct lan_config;
struct lan_peer_info;
struct lan_ui_state;

inline constexpr size_t lan_start_header_size = 13;

struct lan_start_packet {
  uint32_t fingerprint = 0;
  uint32_t generation = 0;
  std::vector<uint8_t> settings;  // the game's shared race settings
};

// 32-bit FNV-1a over the main program, coprocessor tables and data,
// polygons, sound program, both sample sets and the I/O board program (the
// coprocessor program is left out), then over the build identifier text.
uint32_t lan_game_fingerprint(const karvex_regions& regions, std::string_view build_text);

// "KXLS", the fingerprint, the generation, the settings' length and the
// settings; empty when the settings do not fit a start (256 bytes in all).
std::vector<uint8_t> make_lan_start_packet(uint32_t fingerprint, uint32_t generation,
                                           std::span<const uint8_t> settings);
// The packet when it is one of this build's starts: at least 13 bytes,
// "KXLS", the own fingerprint and byte 12 the length of what follows.
// Otherwise it is logged with its size and the LAN message says the game
// data or protocol do not match.
std::optional<lan_start_packet> check_lan_start_packet(lan_ui_state& lan,
                                                       std::span<const uint8_t> packet,
                                                       uint32_t own_fingerprint);

// The host's start request: with two to `player_limit` members, all alive
// and ready, and settings to share, the start packet; otherwise nothing,
// and the LAN message asks for ready racers ("players" with the two-player
// wording).
std::vector<uint8_t> lan_start_request(lan_ui_state& lan, std::span<const lan_peer_info> members,
                                       std::span<const uint8_t> settings, int player_limit,
                                       bool two_player, uint32_t fingerprint, uint32_t generation);
// The request's packet handed to the session: false with "LAN is not open."
// without a session, "Cannot start this LAN session." when it refuses, and
// false without a message when there was no packet.
bool lan_send_start(lan_ui_state& lan, std::span<const uint8_t> packet);

// The room's player limit: max_members, 0 meaning 4.
int lan_player_limit(const lan_config& config);

// Sets the link up from the game roster: false with a message when the
// roster is not two to `player_limit` live cabinets (a limit outside 2..4
// too) or this computer is not in it.
bool check_lan_roster(lan_link& link, lan_ui_state& lan, uint32_t generation,
                      lan_retire_policy policy, int player_limit);

// The game's LAN range of `length` bytes at `offset` lies inside an NVRAM
// of `size` bytes (no sum that could wrap).
constexpr bool lan_nvram_range_fits(uint64_t offset, uint64_t length, uint64_t size) {
  return offset <= size && length <= size - offset;
}

// What a LAN cabinet keeps of its own while it races linked: its EEPROM (the
// I/O board's words, or the board's own image without one) and the bytes of
// the game's LAN NVRAM range, put back when the linked game ends.
struct lan_cabinet_copy {
  bool kept = false;
  bool has_words = false;
  eeprom_words words{};
  eeprom_image substitute{};
  uint32_t nvram_offset = 0;
  std::vector<uint8_t> nvram;
};

// Keeps the copies; false, keeping nothing, when the range (offset, length)
// does not lie inside the machine's NVRAM.
bool keep_lan_cabinet(lan_cabinet_copy& copy, const karvex& machine,
                      std::pair<uint32_t, uint32_t> nvram_range);
// Puts kept copies back into the machine and drops them.
void put_back_lan_cabinet(lan_cabinet_copy& copy, karvex& machine);
