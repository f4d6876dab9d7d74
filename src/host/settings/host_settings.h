// The player's choices as settings.ini holds them: read over the defaults with
// their ranges, and written back whole (the game's own keys included) through
// a temporary file that replaces the old one.
#pragma once

#include <array>
#include <map>
#include <string>

#include "host/controls/player_controls.h"

class game_host;

struct host_settings {
  int scale = 2;             // 1..6, render scale
  int picture_shape = 0;     // 0..5
  int volume = 100;          // 0..100, master volume in per cent
  int music_volume = 100;    // 0..100
  int effects_volume = 100;  // 0..100
  int antialiasing = 1;      // 0..3
  int screen_filter = 0;     // 0 off, 1 scanlines, 2 CRT
  int crt_colours = 0;       // 0..5
  int brightness = 100;      // 50..150 per cent
  int gamma = 100;           // 50..200 per cent
  int renderer_3d = 2;       // 0 the CPU, 1 the GPU, 2 automatic choice
  int graphics = 0;          // 1 asks for the other GPU driver first
  int fps = 120;             // exactly 30, 60 or 120 pictures a second
  int live_monitor = 0;      // 0..2
  std::string auto_3d;       // what the automatic 3D choice found on this computer
  std::string roms_folder;   // the ROM folder the player chose
  std::string lan_name;      // 1 to 10 characters: blanks, "-", ".", digits, A to Z
  bool fullscreen = false;
  bool frame_timings = false;
  bool arcade_mode = false;
  bool background_filter = false;
  bool show_fps = false;
  // The players' bindings, player 1 first (p1_ and p2_ keys). Start-up fills
  // them with the game's defaults before the file is read.
  std::array<player_controls, 2> players{};
  // The file was there but could not be read (a folder, no permission): the
  // run plays with what it had and never writes over it.
  bool keep_file = false;

  // Reads the file over the record; a missing file changes nothing, one that
  // cannot be read is told once and kept (keep_file). The players' keys are read by the layout's
  // names; with a host, the game's own keys are handed to it too. Returns every key the file gave,
  // for the other readers of the same file.
  std::map<std::string, std::string> read(const char* path, const control_layout& layout,
                                          game_host* host);
  // The same with the host's own layout; without a host the players' keys
  // are left alone (the early read that only wants the ROM folder).
  std::map<std::string, std::string> read(const char* path, game_host* host);
  // Takes the values of a map read from the file (players only with a layout).
  void apply(const std::map<std::string, std::string>& settings, const control_layout* layout,
             game_host* host);
  void apply(const std::map<std::string, std::string>& settings, game_host* host);

  // The file's text as write() writes it, the players' lines by the host's layout.
  std::string text(game_host& host) const;
  // Writes the whole file; true when the new file is in place. Creates the
  // folder when it is missing; false without writing under keep_file.
  bool write(const std::string& path, game_host& host) const;
};

// True when the LAN name would be taken from the settings file.
bool valid_lan_name(const std::string& name);
