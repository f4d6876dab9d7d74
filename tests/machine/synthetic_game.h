// A test-only game for the board: three registrations (a plain one, one whose
// input substitute serves analog channels, one with a hooks factory), their
// ROM set description, and a small V60 program that boots on the board.
//
// The program sets up its stack, unmasks the timer, vertical-blank and serial
// interrupts, starts timer 0, sends the input substitute command 3, enables
// interrupts and then loops: it copies button byte 0 from the I/O window to
// work RAM and counts its passes. The vertical-blank handler counts frames,
// sends the count's low byte over the serial link and, when asked to, faults;
// the timer handler counts expiries; the serial handler keeps each reply byte.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "machine/karvex.h"

namespace synthetic_game {

inline constexpr std::string_view id = "kxtest";
inline constexpr std::string_view substitute_id = "kxtest_sub";
inline constexpr std::string_view hooked_id = "kxtest_hooks";

// What the program keeps in work RAM.
inline constexpr uint32_t pass_count_address = 0x500000;   // word: main-loop passes
inline constexpr uint32_t frame_count_address = 0x500004;  // word: vertical blanks
inline constexpr uint32_t timer_count_address = 0x500008;  // word: timer expiries
inline constexpr uint32_t reply_byte_address = 0x50000c;   // byte: last serial reply
inline constexpr uint32_t reply_count_address = 0x500018;  // word: serial replies
inline constexpr uint32_t button_copy_address = 0x500010;  // byte: button byte 0
// A non-zero word here makes the next vertical-blank handler clear it and
// execute an opcode the V60 has no handler for (0x04), which halts the machine.
inline constexpr uint32_t fault_request_address = 0x500020;
inline constexpr uint8_t unhandled_opcode = 0x04;
inline constexpr uint32_t ready_word_offset = 0x14;      // word set to 1 at boot
inline constexpr uint32_t mode_byte_address = 0x500200;  // byte set to 5 at boot
inline constexpr uint8_t booted_mode = 5;
inline constexpr uint32_t stack_top = 0x540000;

// The boot code, main loop and handlers, and the vector table.
inline constexpr uint32_t boot_address = 0xf80000;
inline constexpr uint32_t vblank_handler_address = 0xf81000;
inline constexpr uint32_t timer_handler_address = 0xf81100;
inline constexpr uint32_t uart_handler_address = 0xf81200;
inline constexpr uint32_t vector_table_address = 0x100;  // vector 0x40 + level

// The maincpu image (32 MiB of 0xff with the program laid in) and the other
// images empty. With `interrupts` false the program never enables interrupts.
karvex::regions make_regions(std::string_view game = id, bool interrupts = true);

// A scene the program draws: at boot it copies `list` into display list 0,
// makes the 16-bit writes (palette, shading table) and marks the list
// complete (status 0x1f). The polygon ROM image is `polygons`.
struct display_scene {
  std::vector<uint16_t> list;
  std::vector<std::pair<uint32_t, uint16_t>> writes;  // V60 address, value
  std::vector<uint8_t> polygons;
};
inline constexpr uint32_t scene_list_address = 0xfa0000;  // the list's words in the ROM
karvex::regions make_scene_regions(const display_scene& scene);

// The whole picture: the program builds, at boot and through the board's
// memory map, a palette, a lit shading table, characters and two tilemaps (a
// landscape on tilemap 2 and a HUD over a sign on tilemap 0). Every vertical
// blank it scrolls the landscape by one pixel, steps a HUD counter tile and
// copies the frame's display list (one of picture_list_count lists in the
// ROM: three lit cubes turning, an overlay cube under the HUD and the 3D HUD
// pieces below) to list 0. The scene byte shows a HUD scene.
inline constexpr uint32_t picture_lists_address = 0xfa0000;
inline constexpr uint32_t picture_blocks_address = 0xf90000;  // the boot copy table
inline constexpr int picture_list_count = 64;
karvex::regions make_picture_regions();
// The same game turning its cubes at half rate: the list of an even frame
// (list k, k even) is copied again in the odd frame after it, so that its
// logic frames lie two machine frames apart.
karvex::regions make_half_rate_picture_regions();

// The whole picture as a race of the racing game: the boot code sets the
// racing game's ready word and a mode byte that is not its busy mode, and
// every vertical blank steps a race through its phases (the byte at
// race_phase_address): course select, the countdown, the start and the race
// itself, whose last frame's display list shows the race-end object; then
// the attract for a while and course select again. The race clock (frames
// in the current phase) is a work-RAM word, and the backup RAM keeps the
// number of countdowns begun and, every frame, the phase and the clock, so
// that the saved NVRAM tells where the race stood when the program ended.
inline constexpr uint32_t race_phase_address = 0x501138;
inline constexpr uint32_t race_clock_address = 0x500030;     // word
inline constexpr uint32_t race_end_flag_address = 0x500034;  // word: the end list is due
inline constexpr uint32_t race_ready_address = 0x5017f0;     // the racing game's ready word
inline constexpr uint32_t race_mode_address = 0x503002;      // the racing game's mode byte
inline constexpr uint32_t race_marks_offset = 0xfe00;        // in the backup RAM (0x400000)
inline constexpr uint32_t race_countdowns_offset = race_marks_offset;      // word
inline constexpr uint32_t race_phase_mark_offset = race_marks_offset + 4;  // byte
inline constexpr uint32_t race_clock_mark_offset = race_marks_offset + 8;  // word
inline constexpr uint32_t race_end_object = 0x100ede;
inline constexpr uint32_t race_routine_address = 0xf82000;  // called by the vertical blank
struct race_phase_length {
  uint8_t phase;
  uint32_t frames;  // frames spent in it before the next phase
};
// Course select, countdown, start, race (its last frame shows the end), attract.
inline constexpr std::array<race_phase_length, 5> race_script{
    {{16, 30}, {18, 120}, {19, 30}, {20, 1850}, {3, 60}}};
inline constexpr uint8_t race_running_phase = 20;
// The cars: the player's car record (pointed at by the player's car word)
// races throughout; the rival's record races, and is in the picture, from
// clock race_rival_first to race_rival_end of the running race. Both have
// one model descriptor. Every frame, after the list is copied, the program
// draws the player's car through the racing game's draw routine, called from
// its lighting call: the list's camera.
inline constexpr uint32_t race_player_pointer = 0x501320;
inline constexpr uint32_t race_player_car = 0x400d00;
inline constexpr uint32_t race_rival_car = 0x400d00 + 640;
inline constexpr uint32_t car_racing = 0x80000000;  // the status word of a racing car
inline constexpr uint32_t race_rival_first = 200;
inline constexpr uint32_t race_rival_end = 260;
inline constexpr uint32_t race_car_descriptor = 0x200000;
inline constexpr uint32_t race_car_polygon = 0x30000000;
inline constexpr uint32_t race_camera_matrix = 0x501b00;  // the game's camera, twelve floats
inline constexpr uint32_t race_camera_routine_address = 0xf83000;
inline constexpr uint32_t race_draw_routine_address = 0xff8500;
inline constexpr uint32_t race_lighting_return = 0xfefb46;
inline constexpr uint32_t race_wheel_table = 0xff15ca;
inline constexpr uint32_t race_scale_address = 0xff9e26;
// `race_frames` in place of the script's frames of the running race.
karvex::regions make_race_regions(uint32_t race_frames = race_script[3].frames);

// The whole picture with a sky: the landscape's sky rows carry clouds, and
// the ROM holds the clouded sky as a panorama table (the plain game's sky
// entry, on tilemap 2 from row 0, 48 rows with the hills; its 256 columns repeat the
// tilemap's 64), so that wide frames show sky across their whole width.
// Without it the entry's table reads no rows and the game has no sky art.
inline constexpr std::string_view sky_name = "clouds";
inline constexpr uint32_t sky_table_address = 0x1800000;
inline constexpr int sky_rows = 48;
karvex::regions make_sky_picture_regions();

// The plain game moves its HUD out to the edges of wide frames in HUD scenes
// (the scene byte; the whole picture's boot code sets hud_scene): window
// centres (window units) and projection centres it lists, on the left (-1)
// and on the right (+1), and a model that moves right by the side width. The
// whole picture's HUD: a small cube in the left window, an inline bar beside
// it, a cube in the right projection centre and the listed model at the top
// right, each lying in its side of the 4:3 picture.
inline constexpr uint32_t scene_byte_address = 0x501138;
inline constexpr uint8_t hud_scene = 18;
inline constexpr std::array<game::hud_centre, 2> hud_windows{{{60, 340, -1}, {436, 340, 1}}};
inline constexpr std::array<game::hud_centre, 2> hud_views{{{-182, -148, -1}, {182, -148, 1}}};
inline constexpr uint32_t hud_model_polygon = 0x31000000;  // the cube model, listed

// The ROM set's files, in the order of its file table and its listing: the
// low ROM area with the vector table (64 KB at 0) and the top area with the
// program (512 KB at 0xf80000), both from the interrupt-driven program.
inline constexpr int set_file_count = 2;
std::vector<uint8_t> set_file(int index);
// The folder that holds the set's listing, "games/kxtest/kxtest.romset".
const char* listing_folder();

// The calls the hooked game's factories saw and the hooks it installed ran.
struct hook_counts {
  int gameplay_created = 0;
  int xgu_created = 0;
  int xgu_runs = 0;
  int xgu_resets = 0;
  int frame_begins = 0;
  int frame_ends = 0;
  int resets = 0;
};
hook_counts& hooked_counts();

}  // namespace synthetic_game
