// The space-combat game's entry in the game registry: who it is, its buttons
// and analog channels, and how its pictures are presented.

#include <cstdlib>

#include "board/game/registry.h"
#include "games/zph/zph.h"

namespace game::zph {
namespace {

// Describes the game to the registry and registers it while the program's static objects are being
// set up. The profile, controls and presentation are static objects whose addresses
// register_module hands over together with the two factory functions. Because those addresses are
// kept outside, the objects are built once and stay in place, and only the scenery ids are filled
// in and emptied separately.
const game::profile space_profile{
    .id = game_id,
    .title = "Zephrun",
    .romset_name = "zph",
    .code_map_path = "games/zph/zph_map.txt",
    .rom_hint = "run `make zph-regions` with your roms/zph.zip, or tools/romset.py --game zph",
    .ready_word = std::nullopt,
    .mode_byte = 0x40f003,
    .busy_mode = 1,
    .cycles_per_instruction = 8.0,
};

constexpr uint8_t no_channel = 0xff;

const game::controls space_controls = [] {
  game::controls c;
  c.button_names[0] = "Coin 1";
  c.button_names[1] = "Coin 2";
  c.button_names[2] = "Test";
  c.button_names[3] = "Service";
  c.button_names[4] = "Start";
  c.button_names[8] = "Pilot Laser";
  c.button_names[9] = "Pilot Torpedo";
  c.button_names[10] = "Gunner Laser";
  c.button_names[11] = "Gunner Torpedo";
  c.button_names[12] = "Pilot QD Button";
  // Channel 3 has no name, and the same slot has no default axis below.
  c.analog_names = {"Pilot Stick X",  "Pilot Stick Y", "Pilot Throttle", "",
                    "Gunner Stick X", "Gunner Stick Y"};
  c.analog_env_names = {"ZPH_STICK1X", "ZPH_STICK1Y", "ZPH_THROTTLE", "",
                        "ZPH_STICK2X", "ZPH_STICK2Y"};
  c.analog_rest = {0x7f, 0x7f, 0x80, 0xff, 0x7f, 0x7f, 0xff, 0xff};
  c.analog_default_axis = {0, 1, 3, no_channel, 0, 1, no_channel, no_channel};
  c.analog_one_sided = {};
  // The sticks and the throttle rest at the midpoint of their first two numbers: 0x1b and 0xe3
  // give 0x7f, 0x1c and 0xe4 give 0x80.
  c.analog_range = {{{0x1b, 0xe3, 1},
                     {0x1b, 0xe3, 0},
                     {0x1c, 0xe4, 0},
                     {0x00, 0xff, 0},
                     {0x1b, 0xe3, 1},
                     {0x1b, 0xe3, 0},
                     {0x00, 0xff, 0},
                     {0x00, 0xff, 0}}};
  c.analog_player = {0, 0, 0, 0, 1, 1, 0, 0};  // the gunner's stick is the second player's
  c.substitute_analog = 0;
  return c;
}();

// Not const, because register_module and destroy_presentation change its scenery ids.
game::presentation space_presentation = [] {
  game::presentation p;
  p.interpolated_pictures = 1;
  p.match_objects = 1;
  p.motion_limit = 8.0f;
  p.frame_rate = 30;
  p.wide_flags = {0, 0, 1, 0};  // the side areas of wide pictures
  p.scenery_ranges = {{{0x01020000, 0x01050000},
                       {0x01100000, 0x0116284d},
                       {0x010f601a, 0x010f60d6},
                       {0x01095754, 0x01095896},
                       {0x010ab336, 0x010ac522},
                       {0x00020000, 0x00040000}}};
  return p;
}();

// Must stay below the three objects above: statics in one file are initialized in the order of
// their definitions, and register_module writes to the presentation.
const bool registered = [] {
  register_module();
  return true;
}();

}  // namespace

void register_module() {
  space_presentation.scenery_ids = {0x0108126b, 0x01082ac8, 0x01083ebb, 0x01085420,
                                    0x01085d19, 0x0108661c, 0x0116aebe, 0x0116482e};
  // Registered after space_presentation was built, so at exit the handler runs before that
  // object's destructor.
  std::atexit(destroy_presentation);
  game::register_game({.profile = &space_profile,
                       .controls = &space_controls,
                       .presentation = &space_presentation,
                       .create_gameplay = create_gameplay,
                       .create_auto_play = create_auto_play});
}

void destroy_presentation() {
  space_presentation.scenery_ids = {};
  // Assigning an empty list leaves the capacity in place; this asks for the memory back.
  space_presentation.scenery_ids.shrink_to_fit();
}

}  // namespace game::zph
