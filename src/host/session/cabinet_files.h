// Writing the cabinets' files: every cabinet's NVRAM, EEPROM, settings.ini
// and game save at once (on request, when a player retires, after a reset
// and at the end), and the periodic flush that queues the board files and
// game saves on the background saver instead.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "host/controls/player_controls.h"
#include "host/settings/host_settings.h"

class bg_saver;
struct cabinet;

// What the writes read from the session.
struct cabinet_files_session {
  std::span<cabinet* const> slots;  // the five cabinet slots; null: empty
  int players = 1;
  std::string data_folder;
  // The game's largest number of local players, and whether the session
  // keeps the settings of absent players (the local-multiplayer mode).
  int max_players = 1;
  bool keep_absent_players = false;
  bool menu_open = false;  // pending settings stay pending while it is
  // The session's controls per player slot, and the spare settings of the
  // players who have not joined.
  std::span<const player_controls> controls;
  std::span<host_settings> spare_settings;
  // Player 1's own copy of the NVRAM range shared over the LAN, and its kept
  // EEPROM image; null: none.
  const std::vector<uint8_t>* lan_nvram = nullptr;
  const std::vector<uint8_t>* lan_eeprom = nullptr;
  // The background saver of the periodic flush; the direct writes wait for
  // it first, so that an older queued content cannot land after them. Null:
  // none.
  bg_saver* saver = nullptr;
};

// The NVRAM image saved for the cabinet of `slot`: its board's NVRAM, with
// player 1's LAN copy put back into the shared range. Only the part of the
// range inside the NVRAM is put back; an empty image stays empty.
std::vector<uint8_t> cabinet_nvram_image(const cabinet& cab, int slot,
                                         const cabinet_files_session& session);
// The EEPROM image saved for the cabinet of `slot`: player 1's LAN-kept one
// while it exists, else the board's.
std::vector<uint8_t> cabinet_eeprom_image(const cabinet& cab, int slot,
                                          const cabinet_files_session& session);

// Waits for the background saver, then writes every cabinet's files through
// the atomic write, then the controls of the absent players. False when any write failed; each
// failing cabinet is named in the log and the others are still written.
bool save_cabinet_files(const cabinet_files_session& session);

// Queues every cabinet's NVRAM, EEPROM and game save on the saver; no
// settings are written or committed. Returns the number of slots visited.
int flush_cabinet_saves(const cabinet_files_session& session, bg_saver& saver);
