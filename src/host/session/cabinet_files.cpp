/*
 * Saves what the cabinets hold, either directly through atomic writes or by queueing copies on the
 * background saver. Both roads walk the same slots, skip a cabinet without a board or host, and
 * take their bytes from the same two image functions, so player 1's LAN copies end up in the files
 * either way. The direct road also commits pending settings, writes settings files and can go on
 * to the absent players. It must start by draining the saver.
 */
#include "host/session/cabinet_files.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "base/log/log.h"
#include "board/ioboard/eeprom_93c46.h"
#include "games/game_host/game_host.h"
#include "host/files/atomic_file.h"
#include "host/files/bg_saver.h"
#include "host/saves/saves.h"
#include "host/session/cabinet.h"
#include "host/session/cabinet_slots.h"
#include "machine/karvex.h"

namespace {

bool write_bytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  return atomic_write_file(path, bytes.data(), bytes.size());
}

// The monitor's slot counts only when it is filled. The result is capped at the span's size, so
// callers can index up to it, though a slot inside may still be null.
int visited_slots(const cabinet_files_session& session) {
  const bool monitor = session.slots.size() > static_cast<size_t>(live_monitor_slot) &&
                       session.slots[live_monitor_slot] != nullptr;
  const int count = cabinet_loop_count(monitor, session.players);
  return std::min(count, static_cast<int>(session.slots.size()));
}

// Slot 0 of a LAN start keeps its own EEPROM image while it exists.
bool keeps_lan_eeprom(int slot, const cabinet_files_session& session) {
  return slot == 0 && session.lan_eeprom && session.lan_eeprom->size() == eeprom_image_bytes;
}

bool save_one_cabinet(cabinet& cab, int slot, const cabinet_files_session& session) {
  // Done before the images below are taken, so that they are read after the commit. It is left out
  // for a slot whose kept LAN image is written in place of the board's EEPROM.
  if (!session.menu_open && !keeps_lan_eeprom(slot, session)) cab.host->commit_pending_settings();
  // A cabinet's own file keeps its player's controls in entry 0, whatever the slot:
  // session.controls[2] goes to players[0] of slot 2's cabinet.
  if (slot < player_slots && slot < session.players &&
      static_cast<size_t>(slot) < session.controls.size())
    cab.settings.players[0] = session.controls[slot];
  const machine_saves paths(*cab.board, *cab.host, cab.folder);
  bool good = write_bytes(paths.nvram_path(), cabinet_nvram_image(cab, slot, session));
  // The write stands left of the && so that it runs even when an earlier one failed; the same
  // order is kept for the writes below.
  good = write_bytes(paths.eeprom_path(), cabinet_eeprom_image(cab, slot, session)) && good;
  good = cab.settings.write(cab.settings_file, *cab.host) && good;
  // An empty path means there is no game save to write, which is not a failure.
  if (!paths.game_data_path().empty()) {
    const std::string data = cab.host->save_data();
    good = atomic_write_file(paths.game_data_path(),
                             reinterpret_cast<const unsigned char*>(data.data()), data.size()) &&
           good;
  }
  if (!good) log_event("cabinets", "two cabinets: could not save %s\n", cab.folder.c_str());
  return good;
}

// The absent players' controls, in their folders, written with the game's
// keys of the first cabinet's host.
bool save_absent_players(const cabinet_files_session& session, game_host& host) {
  bool good = true;
  const int last = std::min(
      {session.max_players, player_slots, static_cast<int>(session.spare_settings.size())});
  // Starts at the first slot no player has taken: with 2 players, a maximum of 4 and enough spare
  // settings, slots 2 and 3 are written.
  for (int slot = std::max(session.players, 0); slot < last; ++slot) {
    host_settings& spare = session.spare_settings[slot];
    if (static_cast<size_t>(slot) < session.controls.size())
      spare.players[0] = session.controls[slot];
    const std::string folder = cabinet_folder(session.data_folder, slot);
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    // A folder that exists already gives no error here. A real one costs only this player's file,
    // and the loop goes on to the next.
    if (error) {
      log_event("cabinets", "local multiplayer: cannot create %s: %s\n", folder.c_str(),
                error.message().c_str());
      good = false;
      continue;
    }
    if (!spare.write(folder + "/settings.ini", host)) {
      log_event("cabinets", "local multiplayer: could not save player %d controls\n", slot + 1);
      good = false;
    }
  }
  return good;
}

}  // namespace

std::vector<uint8_t> cabinet_nvram_image(const cabinet& cab, int slot,
                                         const cabinet_files_session& session) {
  std::vector<uint8_t> image = cab.board->nvram();
  if (slot != 0 || !session.lan_nvram || image.empty()) return image;
  const auto [offset, length] = cab.host->lan_nvram_range();
  // Must come before the subtraction below, which is unsigned and would wrap to a huge room for an
  // offset past the end.
  if (offset >= image.size()) return image;
  const size_t room = image.size() - offset;
  // The smallest of the three bounds both the read and the write. With a 100-byte image, offset
  // 90, length 20 and a 16-byte LAN copy, room is 10 and 10 bytes are copied.
  const size_t count = std::min({static_cast<size_t>(length), room, session.lan_nvram->size()});
  std::copy_n(session.lan_nvram->begin(), count, image.begin() + offset);
  return image;
}

std::vector<uint8_t> cabinet_eeprom_image(const cabinet& cab, int slot,
                                          const cabinet_files_session& session) {
  if (keeps_lan_eeprom(slot, session)) return *session.lan_eeprom;
  // A board without an EEPROM device still gets a file, made from its substitute image.
  const eeprom_image image = cab.board->eeprom() ? save_eeprom_image(*cab.board->eeprom())
                                                 : cab.board->substitute_eeprom();
  return {image.begin(), image.end()};
}

bool save_cabinet_files(const cabinet_files_session& session) {
  if (session.saver) session.saver->wait_idle();
  bool good = true;
  game_host* first_host = nullptr;
  const int count = visited_slots(session);
  for (int slot = 0; slot < count; ++slot) {
    cabinet* cab = session.slots[slot];
    if (!cab || !cab->board || !cab->host) continue;
    // The absent players' files need a game host to be written with; the first complete cabinet's
    // serves, and without one they are not written.
    if (!first_host) first_host = cab->host;
    good = save_one_cabinet(*cab, slot, session) && good;
  }
  if (session.keep_absent_players && first_host)
    good = save_absent_players(session, *first_host) && good;
  return good;
}

int flush_cabinet_saves(const cabinet_files_session& session, bg_saver& saver) {
  const int count = visited_slots(session);
  for (int slot = 0; slot < count; ++slot) {
    cabinet* cab = session.slots[slot];
    if (!cab || !cab->board || !cab->host) continue;
    const machine_saves paths(*cab->board, *cab->host, cab->folder);
    // The images are built here, on the caller's side, so the board is not read through these
    // vectors later.
    const std::vector<uint8_t> nvram = cabinet_nvram_image(*cab, slot, session);
    const std::vector<uint8_t> eeprom = cabinet_eeprom_image(*cab, slot, session);
    saver.queue(paths.nvram_path(), nvram.data(), nvram.size());
    saver.queue(paths.eeprom_path(), eeprom.data(), eeprom.size());
    if (!paths.game_data_path().empty()) {
      const std::string data = cab->host->save_data();
      saver.queue(paths.game_data_path(), reinterpret_cast<const unsigned char*>(data.data()),
                  data.size());
    }
  }
  // Slots that were skipped as empty or incomplete are counted as well.
  return count;
}
