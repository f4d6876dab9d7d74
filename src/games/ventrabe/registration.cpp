// The air-combat game's entry in the game registry: who it is, its buttons
// and analog channels, and how its pictures are presented.

#include <cstdlib>

#include "board/game/registry.h"
#include "games/ventrabe/ventrabe.h"

namespace game::ventrabe {
namespace {

// Registers the game while static objects are being set up: `registered`, the last object here,
// calls register_module, which fills in the presentation's lists and hands the registry pointers
// to the profile, controls and presentation. The order of the definitions matters, because objects
// in one source file are initialised from top to bottom and the registry must be given finished
// ones. The lists are emptied again at exit.
const game::profile air_profile{
    .id = game_id,
    .title = "Ventrabe",
    .romset_name = "ventrabe",
    .code_map_path = "games/ventrabe/ventrabe_map.txt",
    .rom_hint =
        "run `make ventrabe-regions` with your roms/ventrabe.zip, or tools/romset.py --game "
        "ventrabe",
    .ready_word = std::nullopt,
    .mode_byte = std::nullopt,
    .busy_mode = 0,
    .cycles_per_instruction = 8.0,
    .address_ranges = {{0x40d000, 0x40e000}},
};

const game::controls air_controls = [] {
  game::controls c;
  c.button_names[0] = "Coin 1";
  c.button_names[2] = "Test";
  c.button_names[3] = "Service";
  c.button_names[4] = "Start";
  c.button_names[5] = "View 1";
  c.button_names[6] = "View 2";
  c.button_names[7] = "View 3";
  c.button_names[8] = "View 4";
  c.button_names[12] = "Machine Gun";
  c.button_names[13] = "Missile";
  c.button_names[14] = "Smoke";
  c.analog_names = {"Stick X", "Stick Y", "Throttle"};
  c.analog_env_names = {"VENTRABE_STICKX", "VENTRABE_STICKY", "VENTRABE_THROTTLE"};
  return c;
}();

// Not const, because init_presentation adds the code addresses and list annotations after
// construction.
game::presentation air_presentation = [] {
  game::presentation p;
  p.frame_rate = 30;
  p.interpolated_pictures = 1;
  p.match_objects = 1;
  p.motion_limit = 64.0f;
  p.motion_flag = 1;
  // List words are tied to the game's objects by the instruction that writes them.
  p.track_lists = 1;
  p.annotation_range = {0x400000, 0x410000};
  return p;
}();

const bool registered = [] {
  register_module();
  return true;
}();

}  // namespace

void init_presentation() {
  air_presentation.code_addresses = {0xd05a6};
  // As an unsigned word, -6 is 0xfffffffa, so adding it in 32 bits steps back 6. note_node in
  // scenery.cpp reads its node pointer from R21 - 6 at the same two instructions.
  constexpr auto minus_six = static_cast<uint32_t>(-6);
  air_presentation.list_annotations = {
      {.pc = 0x2ff79, .register_number = 21, .offset = minus_six, .indirect = 1, .kind = 1},
      {.pc = 0x2fe99, .register_number = 21, .offset = minus_six, .indirect = 1, .kind = 1},
      {.pc = 0x394e, .register_number = 24, .kind = 1},
      {.pc = 0x3890, .register_number = 24, .kind = 1},
      {.pc = 0x2682, .register_number = 24, .kind = 1},
      {.pc = 0x2a0c, .register_number = 24, .kind = 1},
  };
}

void register_module() {
  init_presentation();
  // Exit handlers and static destructors run in reverse order of registration, so this one, added
  // after air_presentation was built, runs while that object still exists.
  std::atexit(destroy_presentation);
  game::register_game({.profile = &air_profile,
                       .controls = &air_controls,
                       .presentation = &air_presentation,
                       .create_gameplay = create_gameplay,
                       .create_auto_play = create_auto_play});
}

void destroy_presentation() {
  air_presentation.code_addresses = {};
  // Assigning an empty list can keep the old capacity; this asks for it to be released.
  air_presentation.code_addresses.shrink_to_fit();
  air_presentation.list_annotations = {};
  air_presentation.list_annotations.shrink_to_fit();
}

}  // namespace game::ventrabe
