// The single cabinet's Sound page: the overall volume (the gain of the one
// audio output), the music and the effects and voices (the machine's own mix
// within it), in steps of ten per cent, then the game's own sound rows.
#pragma once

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
