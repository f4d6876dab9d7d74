/*
 * Assembles a small V60 program into a ROM image and registers the games and the romset that go
 * with it. make_regions and make_scene_regions start from 32 MB of 0xff and let write_program
 * place the reset jump, the vectors, the boot code and the handlers. The boot code sets up the
 * board and then loops, counting its passes, while the handlers leave their own counts in memory
 * for tests to read. Registration runs during static initialisation, and the callbacks of the
 * hooked game count into one process-wide hook_counts.
 */
#include "tests/core/board/synthetic_game.h"

#include <algorithm>

#include "core/game/registry.h"
#include "core/romset/romset.h"
#include "tests/core/v60/v60_encoder.h"

namespace synthetic_game {
namespace {

using v60_test::assembler;
using v60_test::direct;
using v60_test::imm;
using v60_test::quick;
using v60_test::reg;

constexpr int sp = 31;
constexpr uint32_t psw_interrupt_enable = 0x40000;

// The origin of a piece of code is used as its offset in the image, so addresses and offsets are
// the same here. The image must already be large enough, as the copy does not extend it.
void place(std::vector<uint8_t>& image, const assembler& code) {
  std::copy(code.bytes().begin(), code.bytes().end(), image.begin() + code.origin());
}

// Clears the acknowledged level and returns from the interrupt.
void end_handler(assembler& code) {
  code.op("mov.b", {imm(0x20), direct(0xe00000)});
  code.op("retis", {quick(0)});
}

// Lays the scene's list into the ROM and has the boot code copy it word by
// word to list 0, make the scene's writes and mark the list complete.
void write_scene(std::vector<uint8_t>& image, assembler& boot, const display_scene& scene) {
  for (size_t i = 0; i < scene.list.size(); ++i) {
    // Low byte first, the V60's order: 0x1234 is stored as 0x34, 0x12.
    image[scene_list_address + 2 * i] = static_cast<uint8_t>(scene.list[i]);
    image[scene_list_address + 2 * i + 1] = static_cast<uint8_t>(scene.list[i] >> 8);
  }
  const uint32_t end = scene_list_address + 2 * static_cast<uint32_t>(scene.list.size());
  boot.op("mov.w", {imm(scene_list_address), reg(0)});
  boot.op("mov.w", {imm(0x600000), reg(1)});
  const assembler::label copy = boot.new_label();
  boot.bind(copy);
  // The test comes after the copy and looks for equality, so the list must hold at least one word.
  // With three words `end` is the start plus 6, reached after three moves of two bytes.
  boot.op("mov.h", {v60_test::autoinc(0), v60_test::autoinc(1)});
  boot.op("cmp.w", {imm(end), reg(0)});
  boot.branch("bne", copy);
  for (const auto& [address, value] : scene.writes) boot.op("mov.h", {imm(value), direct(address)});
  // This has to be the last write, as it declares the list and the scene's other writes finished.
  boot.op("mov.h", {imm(0x1f), direct(0x680002)});
}

void write_program(std::vector<uint8_t>& image, bool interrupts,
                   const display_scene* scene = nullptr) {
  assembler reset(0xfffff0);
  reset.op("jmp", {direct(boot_address)});
  place(image, reset);

  assembler vectors(vector_table_address);
  // The position in the table is the level, so level 2 needs an entry too: without it the uart
  // handler would slide into the wrong place.
  vectors.word(timer_handler_address);   // level 0
  vectors.word(vblank_handler_address);  // level 1
  vectors.word(boot_address);            // level 2 is never raised
  vectors.word(uart_handler_address);    // level 3
  place(image, vectors);

  assembler boot(boot_address);
  boot.op("mov.w", {imm(stack_top), reg(sp)});
  boot.op("mov.w", {quick(1), direct(0x500000 + ready_word_offset)});
  boot.op("mov.b", {quick(booted_mode), direct(mode_byte_address)});
  // A set bit masks its level: 0xf4 is 1111 0100, with bits 0, 1 and 3 clear.
  boot.op("mov.b", {imm(0xf4), direct(0xe00002)});  // levels 0, 1 and 3 unmasked
  boot.op("mov.h", {quick(4), direct(0xe00008)});   // timer 0 every 4 units
  boot.op("mov.b", {quick(3), direct(0xc00040)});   // input substitute command 3
  if (scene != nullptr) write_scene(image, boot, *scene);
  // The second operand is the mask, so no other PSW bit changes. This comes after the stack
  // pointer is set, which the handlers need, and after the scene's copy, which therefore runs
  // uninterrupted. Without `interrupts` the handlers are in the image but the boot code never
  // enables them.
  if (interrupts) boot.op("updpsw.w", {imm(psw_interrupt_enable), imm(psw_interrupt_enable)});
  const assembler::label loop = boot.new_label();
  boot.bind(loop);
  boot.op("mov.b", {direct(0xc00010), direct(button_copy_address)});
  boot.op("add.w", {quick(1), direct(pass_count_address)});
  boot.branch("br", loop);
  place(image, boot);

  assembler vblank(vblank_handler_address);
  vblank.op("add.w", {quick(1), direct(frame_count_address)});
  // Sends the low byte of the frame count, which is the byte at its address: a count of 0x102
  // sends 0x02.
  vblank.op("mov.b", {direct(frame_count_address), direct(0xc40000)});
  end_handler(vblank);
  place(image, vblank);

  assembler timer(timer_handler_address);
  timer.op("add.w", {quick(1), direct(timer_count_address)});
  end_handler(timer);
  place(image, timer);

  assembler uart(uart_handler_address);
  const assembler::label done = uart.new_label();
  uart.op("mov.b", {direct(0xc40002), reg(0)});
  // The AND sets the zero flag when bit 1 of the status is clear; the branch then skips the read
  // and the count, but still reaches end_handler so that the level is cleared.
  uart.op("and.b", {quick(2), reg(0)});  // a reply byte waits
  uart.branch("be", done);
  uart.op("mov.b", {direct(0xc40000), direct(reply_byte_address)});
  uart.op("add.w", {quick(1), direct(reply_count_address)});
  uart.bind(done);
  end_handler(uart);
  place(image, uart);
}

const game::profile plain_profile{
    .id = id,
    .title = "Board Test",
    .romset_name = "kxtest",
    .code_map_path = "games/kxtest/kxtest_map.txt",
    .rom_hint = "the board tests build these images themselves",
    .ready_word = ready_word_offset,
    .mode_byte = mode_byte_address,
    .busy_mode = 1,
    .cycles_per_instruction = 4.5,
};

const game::profile substitute_profile{
    .id = substitute_id,
    .title = "Board Test (substitute analog)",
    .romset_name = "kxtest",
    .code_map_path = "games/kxtest_sub/kxtest_sub_map.txt",
    .rom_hint = "the board tests build these images themselves",
    .ready_word = std::nullopt,
    .mode_byte = 0x400010,
    .busy_mode = 0,
    .cycles_per_instruction = 8.0,
};

// Both addresses are out of reach on purpose: a four-byte word at offset 0x3fffe would end at
// 0x40001, while work RAM has 0x40000 bytes.
const game::profile hooked_profile{
    .id = hooked_id,
    .title = "Board Test (hooks)",
    .romset_name = "kxtest",
    .code_map_path = "games/kxtest_hooks/kxtest_hooks_map.txt",
    .rom_hint = "the board tests build these images themselves",
    .ready_word = 0x3fffe,  // straddles the end of work RAM
    .mode_byte = 0x600000,  // no RAM there
    .busy_mode = 0,
    .cycles_per_instruction = 8.0,
};

// The used slots have gaps between them (buttons 0, 4 and 8, analogs 0 and 2), so code that takes
// the names for a dense list shows up.
game::controls make_controls(bool substitute) {
  game::controls controls;
  controls.button_names[0] = "Coin";
  controls.button_names[4] = "Start";
  controls.button_names[8] = "Fire";
  controls.analog_names[0] = "Dial";
  controls.analog_env_names[0] = "KXTEST_DIAL";
  controls.analog_rest[0] = 0x80;
  controls.analog_names[2] = "Lever";
  controls.analog_env_names[2] = "KXTEST_LEVER";
  controls.analog_rest[2] = 0x30;
  controls.analog_default_axis.fill(255);
  controls.substitute_analog = substitute ? 1 : 0;
  return controls;
}

const game::controls plain_controls = make_controls(false);
const game::controls substitute_controls = make_controls(true);
game::presentation plain_presentation;
game::presentation substitute_presentation;
game::presentation hooked_presentation;

game::gameplay_callbacks create_hooked_gameplay(karvex&) {
  // The counts live in a static object, so the callbacks may hold a reference to them for longer
  // than this call or the board lasts.
  hook_counts& counts = hooked_counts();
  counts.gameplay_created += 1;
  game::gameplay_callbacks hooks;
  hooks.on_frame_begin = [&counts] { counts.frame_begins += 1; };
  hooks.on_frame_end = [&counts] { counts.frame_ends += 1; };
  hooks.on_reset = [&counts] { counts.resets += 1; };
  return hooks;
}

std::pair<std::function<void()>, std::function<void()>> create_hooked_xgu(karvex&) {
  hook_counts& counts = hooked_counts();
  counts.xgu_created += 1;
  // The first function runs the coprocessor's work, the second resets it.
  return {[&counts] { counts.xgu_runs += 1; }, [&counts] { counts.xgu_resets += 1; }};
}

// The set's images as the ROM loader builds them: the maincpu image with its
// banked area, the others empty.
constexpr uint32_t low_file_bytes = 0x10000;
// 0xf80000 + 0x80000 is 0x1000000, so this file ends at the top of the 24-bit space and includes
// the reset jump at 0xfffff0.
constexpr uint32_t top_file_offset = 0xf80000;
constexpr uint32_t top_file_bytes = 0x80000;
constexpr std::array<romset_file, set_file_count> set_files{{
    {.region = region_maincpu, .offset = 0, .mode = 0},
    {.region = region_maincpu, .offset = top_file_offset, .mode = 0},
}};

romset make_romset() {
  romset set;
  set.id = id;
  set.zip_name = "kxtest.zip";
  set.set_name = "kxtest";
  set.title = "Board Test";
  // Same size and fill as in make_regions, so a set loaded from the two files matches that image
  // as long as write_program places nothing outside them.
  set.region_layout[region_maincpu] = {0x2000000, 0xff};
  // The set points at the static array instead of holding its own files, so the array has to
  // outlive it.
  set.files = set_files.data();
  set.file_count = set_files.size();
  set.listing = "games/kxtest/kxtest.romset";  // under listing_folder()
  return set;
}

// Must stay below the profiles, controls and presentations: objects of one source file are
// initialised from top to bottom, and the registry is given their addresses.
const bool registered = [] {
  game::register_game({.profile = &plain_profile,
                       .controls = &plain_controls,
                       .presentation = &plain_presentation});
  game::register_game({.profile = &substitute_profile,
                       .controls = &substitute_controls,
                       .presentation = &substitute_presentation});
  game::register_game({.profile = &hooked_profile,
                       .controls = &plain_controls,
                       .presentation = &hooked_presentation,
                       .create_xgu_hle = &create_hooked_xgu,
                       .create_gameplay = &create_hooked_gameplay});
  register_romset(make_romset());
  return true;
}();

}  // namespace

karvex::regions make_regions(std::string_view game, bool interrupts) {
  karvex::regions regions;
  regions.maincpu.assign(0x2000000, 0xff);
  write_program(regions.maincpu, interrupts);
  regions.game = game;
  return regions;
}

// The same program with the scene's setup in the boot code, interrupts always on, and the scene's
// polygon data beside it.
karvex::regions make_scene_regions(const display_scene& scene) {
  karvex::regions regions;
  regions.maincpu.assign(0x2000000, 0xff);
  write_program(regions.maincpu, true, &scene);
  regions.polygons = scene.polygons;
  regions.game = id;
  return regions;
}

// Cuts a file out of a freshly built image, as the inverse of `set_files`: index 0 gives the first
// 64 KB, any other index the 512 KB from 0xf80000. The bytes are copied before the image goes
// away.
std::vector<uint8_t> set_file(int index) {
  const karvex::regions regions = make_regions(id, true);
  const auto first = regions.maincpu.begin() + (index == 0 ? 0 : top_file_offset);
  return {first, first + (index == 0 ? low_file_bytes : top_file_bytes)};
}

const char* listing_folder() {
  return KX_BOARD_TEST_ASSETS;
}

hook_counts& hooked_counts() {
  // Created on the first call, so it is ready even during static initialisation. Nothing here sets
  // the counts back, so they add up over all boards of the process.
  static hook_counts counts;
  return counts;
}

}  // namespace synthetic_game
