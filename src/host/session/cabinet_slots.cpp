/*
 * A slot number is mapped to a folder, a link role and sound gains by functions that keep no state
 * between calls. Slot 4 has its own answer in each of those mappings.
 */
#include "host/session/cabinet_slots.h"

#include "host/settings/host_settings.h"

int cabinet_loop_count(bool live_monitor, int players) {
  return live_monitor ? cabinet_slots : players;
}

std::string cabinet_folder(const std::string& data_folder, int slot) {
  if (slot == 0) return data_folder;
  if (slot == live_monitor_slot) return data_folder + "/live-monitor";
  // Folders count from 1 and slots from 0, so slot 1 gives "/two-cabinets/2".
  return data_folder + "/two-cabinets/" + std::to_string(slot + 1);
}

std::string older_player1_folder(const std::string& data_folder) {
  return data_folder + "/two-cabinets/1";
}

cabinet_role cabinet_role_of(int slot, int players) {
  // This test comes before the player count; otherwise slot 4 would be solo in a one-player
  // session.
  if (slot == live_monitor_slot) return cabinet_role::relay;
  if (players < 2) return cabinet_role::solo;
  return slot == 0 ? cabinet_role::master : cabinet_role::slave;
}

cabinet_gains cabinet_sound_gains(int slot, const host_settings& settings) {
  if (slot == live_monitor_slot) return {};
  const float effects = static_cast<float>(settings.effects_volume) / 100.0f;
  if (slot != 0) return {0.0f, effects};
  return {static_cast<float>(settings.music_volume) / 100.0f, effects};
}

void init_cabinet_settings(std::array<host_settings, player_slots>& settings) {
  // A fresh record is exactly that: its players' controls start unbound.
  settings.fill(host_settings{});
}
