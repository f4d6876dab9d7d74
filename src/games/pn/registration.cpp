// The fighting game's entry in the game registry: who it is, its buttons and
// how its pictures are presented.

#include "board/game/registry.h"
#include "games/pn/pn.h"
#include "games/pn/pn_xgu_hle.h"

namespace game::pn {

const game::profile profile{
    .id = game_id,
    .title = "Pugnara",
    .romset_name = "pn",
    .code_map_path = "games/pn/pn_map.txt",
    .rom_hint = "run tools/romset.py on your pn.zip",
    .ready_word = 0x17f0,
    .mode_byte = 0x503002,
    .busy_mode = 3,
    .cycles_per_instruction = 8.0,
};

const game::controls controls = [] {
  game::controls c;
  c.button_names = {"Coin 1", "Coin 2", "Test",  "Service", "Start 1", "Start 2", "",      "",
                    "Punch",  "Kick",   "Guard", "",        "Down",    "Up",      "Right", "Left",
                    "Punch",  "Kick",   "Guard", "",        "Down",    "Up",      "Right", "Left"};
  // No analog channel: each rests at 0xff and has no default source.
  c.analog_rest.fill(0xff);
  c.analog_default_axis.fill(255);
  return c;
}();

game::presentation presentation = [] {
  game::presentation p;
  p.interpolated_pictures = 1;
  p.motion_limit = 8.0f;
  p.frame_rate = 120;
  // Tile layers are stretched into the side areas of wide pictures.
  p.stretch_sky = true;
  // Polygons below this address are the ones the renderers treat as the scene's.
  p.shadow_receiver_bound = fighter_polygon_bound;
  p.sky_flag = 0;
  p.sky_tilemap = 2;
  p.sky_first_row = 6;
  // The layer scroll words, and the byte whose bit 0 gives the scroll's half phase.
  p.scroll_source = {.x_address = 0x508004,
                     .y_address = 0x508006,
                     .second_x_address = 0x508008,
                     .second_y_address = 0x50800a,
                     .format = 0,
                     .extra_address = 0x500501,
                     .enabled = 1};
  return p;
}();

// The lists live in the presentation, whose destruction at exit releases them.
void init_presentation() {
  presentation.sky_entries = {
      {"beach_clouds", 0x110002c, 0}, {"canyon_mesas", 0x11117a8, 0},
      {"night_city", 0x1134370, 0},   {"lake_mountain", 0x114c878, 0},
      {"desert_dunes", 0x11655b4, 0}, {"karst_mountains", 0x116af60, 0},
      {"dusk_clouds", 0x118a0e8, 0},  {"sunset_clouds", 0x11190b8, 0x2e7aa4}};
  presentation.decoder_list = {{0x380a36, 0x381c2d, 0x94000, 0x372},
                               {0x380a36, 0x381c2d, 0x94040, 0x373}};
}

namespace {

const bool registered = [] {
  init_presentation();
  game::register_game({.profile = &profile,
                       .controls = &controls,
                       .presentation = &presentation,
                       .create_xgu_hle = game::create_pn_xgu_hle,
                       .create_gameplay = create_gameplay,
                       .create_auto_play = create_auto_play,
                       .parse_script_command = parse_script_command});
  return true;
}();

}  // namespace
}  // namespace game::pn
