// The racing game's entry in the game registry: who it is, its buttons,
// analog channels and player inputs, and how its pictures are presented.

#include "board/game/registry.h"
#include "games/qd/game_memory.h"
#include "games/qd/qd.h"

namespace game::qd {
namespace {

const game::profile racing_profile{
    .id = game_id,
    .title = "Quendrive",
    .romset_name = "qd",
    .code_map_path = "games/qd/qd_map.txt",
    .rom_hint =
        "put your qd.zip into roms/qd.zip, or run tools/romset.py --game qd roms/qd.zip FOLDER "
        "and start the program on that folder",
    .ready_word = 0x17f0,
    .mode_byte = 0x503002,
    .busy_mode = 18,
    .cycles_per_instruction = 4.5,
};

constexpr uint8_t no_source = 255;

const game::controls racing_controls = [] {
  game::controls c;
  c.button_names = {"Coin 1",    "Coin 2",     "Test",         "Service",     "Start",
                    "QD1 (Red)", "QD2 (Blue)", "QD3 (Yellow)", "QD4 (Green)", "",
                    "",          "",           "Shift Down",   "Shift Up"};
  c.analog_names = {"Wheel", "Accelerator", "Brake"};
  c.analog_env_names = {"QD_WHEEL", "QD_ACCEL", "QD_BRAKE"};
  c.analog_rest = {0x80, 0x30, 0x30};
  c.analog_default_axis = {0, 5, 4, no_source, no_source, no_source, no_source, no_source};
  c.analog_one_sided = {0, 1, 1};  // the pedals rise from rest
  c.analog_player = {};
  c.layout = racing_control_layout();
  return c;
}();

game::presentation racing_presentation = [] {
  game::presentation p;
  p.interpolated_pictures = 1;
  p.raytrace_allowed = 1;
  p.motion_limit = 8.0f;
  p.camera_motion_blend = true;  // its pictures blend through the captured camera
  p.frame_rate = 120;
  p.wide_flags = {1, 1, 1, 1};
  p.classify_object = car_record_index;
  // The display-list tracking the race replay needs: the camera matrix the
  // lists are drawn with, the car records' range, and the one object the
  // lists are tied to, the player's car that the draw routine draws for the
  // lit chase view (its record in R19, called from the lighting call or, on
  // a linked board, the linked camera's).
  p.track_lists = 1;
  p.camera_address = 0x501b00;
  p.annotation_range = {0x400000, 0x410000};
  p.list_annotations = {
      {.pc = draw_routine_pc, .register_number = 19, .caller = 0xfefb46, .kind = 1},
      {.pc = draw_routine_pc, .register_number = 19, .caller = 0xfead29, .kind = 1}};
  // The sky: three panoramas on tilemap 2 from row 6, drawn only enlarged
  // and softened (or under the replay camera), stretched over wide frames.
  p.sky_entries = {
      {"beginner", 0x1118029, 0}, {"advanced", 0x121dd6e, 0}, {"expert", 0x1315e98, 0}};
  p.sky_tilemap = 2;
  p.sky_first_row = 6;
  p.sky_enlarged_only = true;
  p.stretch_sky = true;
  p.camera_motion_prediction = 0;
  return p;
}();

const bool registered = [] {
  game::register_game({.profile = &racing_profile,
                       .controls = &racing_controls,
                       .presentation = &racing_presentation,
                       .create_gameplay = create_gameplay,
                       .create_auto_play = create_auto_play});
  return true;
}();

}  // namespace

int car_record_index(uint32_t address) {
  const uint32_t offset = address - car_records_address;  // wraps far away below the records
  if (offset > (car_record_count - 1) * car_record_bytes || offset % car_record_bytes != 0) {
    return 0;
  }
  return static_cast<int>(offset / car_record_bytes) + 1;
}

}  // namespace game::qd
