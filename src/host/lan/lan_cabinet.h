// The local cabinet's way into a linked LAN race and back out: the start
// checks the start packet, the room and the game's NVRAM range, sets the
// link up from the game roster, keeps the cabinet's own EEPROM and LAN NVRAM
// range, applies the shared race settings and resets the cabinet as a
// master or slave whose link board the LAN link feeds; the way back puts
// the kept bytes back, reboots the cabinet on its own until its game can
// join a room again, and opens a room of its own (or ends the session).
// What belongs to the session runner (the game's answers, the cabinet's
// role, its reset and frames, the menu) comes through the hooks.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <utility>

#include "host/lan/lan_link.h"
#include "host/lan/lan_start.h"

class karvex;
struct lan_page_context;

struct lan_cabinet_hooks {
  karvex* machine = nullptr;  // the cabinet's board
  uint32_t fingerprint = 0;   // this build's game fingerprint
  // The game's LAN NVRAM range (offset, length) and retire policy.
  std::pair<uint32_t, uint32_t> nvram_range{0, 0};
  lan_retire_policy policy;
  // The game takes the shared race settings; false when it refuses them.
  std::function<bool(std::span<const uint8_t> settings)> apply_settings;
  // The cabinet's link role (1 master, 2 slave, 0 standalone again) into its
  // game context and EEPROM.
  std::function<void(int role)> set_role;
  // The cabinet reset into its linked game: the game's before-reset step,
  // the board's reset, native code again, the boot bookkeeping, the menu
  // closed and the audio cleared.
  std::function<void()> reset_linked;
  // The reboot on its own after a linked game; false when it fails.
  std::function<bool()> reboot_standalone;
  // One emulated frame of the cabinet, and whether its game can join a room.
  std::function<void()> run_frame;
  std::function<bool()> ready_for_lan;
  // The runner's LAN view flags cleared, the root menu opened with the LAN
  // page on top.
  std::function<void()> show_lan_page;
};

// Starts the cabinet in the linked game of a start packet; false with the
// LAN message on failure (the runner then calls lan_open_room with close
// false, which puts back whatever was kept).
bool start_lan_cabinet(lan_page_context& page, lan_link& link, lan_cabinet_copy& copy,
                       const lan_cabinet_hooks& hooks, std::span<const uint8_t> packet);

// Ends a linked game on this computer, then destroys the session (close
// true) or hosts a fresh room (close false); false on failure.
bool lan_open_room(lan_page_context& page, lan_link& link, lan_cabinet_copy& copy,
                   const lan_cabinet_hooks& hooks, bool close);
