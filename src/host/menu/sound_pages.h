// The Sound pages: the overall volume, the music and the effects and voices
// in steps of ten per cent, then the game's own sound rows. In the single
// cabinet the overall volume is the gain of the one audio output and the
// other two the machine's own mix within it.
#pragma once

#include <array>
#include <functional>

#include "host/menu/display_fan_out.h"
#include "host/menu/menu_page.h"

class game_host;
class karvex;
class menu_ui;
class sound_output;
struct host_settings;

// What the page reads and changes; every reference must outlive its pages.
struct solo_sound_context {
  host_settings& settings;
  bool& settings_changed;
  // The audio output (null: sound could not be opened); its gain is left
  // alone in a hidden run (`hidden`, KX_HIDDEN), which plays nothing.
  sound_output* sound = nullptr;
  bool hidden = false;
  karvex& machine;
  game_host& host;
  menu_ui& menu;
};

// A volume stepped by ten per cent a step, kept within 0..100.
int stepped_volume(int volume, int delta);

menu_page make_solo_sound_page(const solo_sound_context& context);

// The cabinet session's Sound page: one set of volumes for every player
// cabinet, read from the first and written to all, then the session's
// apply step; the games' own rows on the first cabinet's page (one player)
// or on a page per player.
struct cabinets_sound_context {
  std::array<cabinet_display_slot, 5> slots{};  // the player cabinets first
  int players = 1;
  bool live_monitor_on = false;  // the Live Monitor cabinet runs (muted)
  std::function<void()> apply_display_settings{};
  menu_ui& menu;
};

menu_page make_cabinets_sound_page(const cabinets_sound_context& context);
// "Player <i+1> sound": cabinet i's own sound rows, pushed.
void open_player_sound_page(const cabinets_sound_context& context, int cabinet);
