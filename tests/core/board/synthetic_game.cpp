#include "tests/core/board/synthetic_game.h"

#include <initializer_list>

#include "core/game/registry.h"
#include "core/romset/romset.h"

namespace synthetic_game {
namespace {

// Hand-laid V60 code: the two-operand and single-operand forms the program
// uses, with immediate, quick, register and direct-address operands.
class program_writer {
 public:
  program_writer(std::vector<uint8_t>& image, uint32_t origin) : image_(image), at_(origin) {}

  uint32_t here() const { return at_; }

  void bytes(std::initializer_list<uint8_t> values) {
    for (uint8_t value : values) image_[at_++] = value;
  }
  void word32(uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8)
      image_[at_++] = static_cast<uint8_t>(value >> shift);
  }

  // Operand specifiers (m = 0 forms).
  void quick(uint8_t value) { bytes({static_cast<uint8_t>(0xe0 | value)}); }
  void imm8(uint8_t value) { bytes({0xf4, value}); }
  void imm32(uint32_t value) {
    bytes({0xf4});
    word32(value);
  }
  void direct(uint32_t address) {
    bytes({0xf3});
    word32(address);
  }

  // opcode with two general operands (both m = 0); the caller lays them.
  void two_general(uint8_t opcode) { bytes({opcode, 0x80}); }
  // opcode with a general first operand (m = 0) and register `reg` second.
  void general_to_register(uint8_t opcode, int reg) {
    bytes({opcode, static_cast<uint8_t>(0x20 | reg)});
  }

  // A short branch (condition code `cc`, 10 always) to `target`.
  void branch(uint8_t cc, uint32_t target) {
    const int32_t displacement = static_cast<int32_t>(target - at_);
    bytes({static_cast<uint8_t>(0x60 | cc), static_cast<uint8_t>(displacement)});
  }

 private:
  std::vector<uint8_t>& image_;
  uint32_t at_;
};

constexpr uint8_t op_mov_b = 0x09;
constexpr uint8_t op_mov_h = 0x1b;
constexpr uint8_t op_mov_w = 0x2d;
constexpr uint8_t op_updpsw_w = 0x13;
constexpr uint8_t op_add_w = 0x84;
constexpr uint8_t op_and_b = 0xa0;
constexpr uint8_t op_jmp = 0xd6;
constexpr uint8_t op_retis = 0xfa;
constexpr uint8_t cc_equal = 4;
constexpr uint8_t cc_always = 10;
constexpr int sp = 31;
constexpr uint32_t psw_interrupt_enable = 0x40000;

// add.w #1, [address]
void count(program_writer& code, uint32_t address) {
  code.two_general(op_add_w);
  code.quick(1);
  code.direct(address);
}

// Clears the acknowledged level and returns from the interrupt.
void end_handler(program_writer& code) {
  code.two_general(op_mov_b);  // mov.b #0x20, [0xe00000]
  code.imm8(0x20);
  code.direct(0xe00000);
  code.bytes({op_retis});  // retis #0
  code.quick(0);
}

void write_program(std::vector<uint8_t>& image, bool interrupts) {
  program_writer reset(image, 0xfffff0);
  reset.bytes({op_jmp});
  reset.direct(boot_address);

  program_writer vectors(image, vector_table_address);
  vectors.word32(timer_handler_address);   // level 0
  vectors.word32(vblank_handler_address);  // level 1
  vectors.word32(boot_address);            // level 2 is never raised
  vectors.word32(uart_handler_address);    // level 3

  program_writer boot(image, boot_address);
  boot.general_to_register(op_mov_w, sp);  // mov.w #stack_top, sp
  boot.imm32(stack_top);
  boot.two_general(op_mov_w);  // mov.w #1, [ready word]
  boot.quick(1);
  boot.direct(0x500000 + ready_word_offset);
  boot.two_general(op_mov_b);  // mov.b #5, [mode byte]
  boot.quick(booted_mode);
  boot.direct(mode_byte_address);
  boot.two_general(op_mov_b);  // mov.b #0xf4, [0xe00002]: levels 0, 1 and 3 unmasked
  boot.imm8(0xf4);
  boot.direct(0xe00002);
  boot.two_general(op_mov_h);  // mov.h #4, [0xe00008]: timer 0 every 4 units
  boot.quick(4);
  boot.direct(0xe00008);
  boot.two_general(op_mov_b);  // mov.b #3, [0xc00040]: input substitute command 3
  boot.quick(3);
  boot.direct(0xc00040);
  if (interrupts) {
    boot.two_general(op_updpsw_w);  // updpsw.w #IE, #IE
    boot.imm32(psw_interrupt_enable);
    boot.imm32(psw_interrupt_enable);
  }
  const uint32_t loop = boot.here();
  boot.two_general(op_mov_b);  // mov.b [0xc00010], [button copy]
  boot.direct(0xc00010);
  boot.direct(button_copy_address);
  count(boot, pass_count_address);
  boot.branch(cc_always, loop);

  program_writer vblank(image, vblank_handler_address);
  count(vblank, frame_count_address);
  vblank.two_general(op_mov_b);  // mov.b [frame count], [0xc40000]
  vblank.direct(frame_count_address);
  vblank.direct(0xc40000);
  end_handler(vblank);

  program_writer timer(image, timer_handler_address);
  count(timer, timer_count_address);
  end_handler(timer);

  program_writer uart(image, uart_handler_address);
  uart.general_to_register(op_mov_b, 0);  // mov.b [0xc40002], r0
  uart.direct(0xc40002);
  uart.general_to_register(op_and_b, 0);  // and.b #2, r0: a reply byte waits
  uart.quick(2);
  const uint32_t skip_branch = uart.here();
  uart.bytes({0x60 | cc_equal, 0});  // be done (patched below)
  uart.two_general(op_mov_b);        // mov.b [0xc40000], [reply byte]
  uart.direct(0xc40000);
  uart.direct(reply_byte_address);
  count(uart, reply_count_address);
  image[skip_branch + 1] = static_cast<uint8_t>(uart.here() - skip_branch);
  end_handler(uart);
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
  return {[&counts] { counts.xgu_runs += 1; }, [&counts] { counts.xgu_resets += 1; }};
}

// The set's images as the ROM loader builds them: the maincpu image with its
// banked area, the others empty.
constexpr uint32_t low_file_bytes = 0x10000;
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
  set.region_layout[region_maincpu] = {0x2000000, 0xff};
  set.files = set_files.data();
  set.file_count = set_files.size();
  set.listing = "games/kxtest/kxtest.romset";  // under listing_folder()
  return set;
}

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

bool interrupts_supported() {
  return v60_cpu::opcode_table[op_updpsw_w] != &v60_cpu::op_unhandled &&
         v60_cpu::opcode_table[op_retis] != &v60_cpu::op_unhandled;
}

karvex::regions make_regions(std::string_view game, bool interrupts) {
  karvex::regions regions;
  regions.maincpu.assign(0x2000000, 0xff);
  write_program(regions.maincpu, interrupts);
  regions.game = game;
  return regions;
}

std::vector<uint8_t> set_file(int index) {
  const karvex::regions regions = make_regions(id, true);
  const auto first = regions.maincpu.begin() + (index == 0 ? 0 : top_file_offset);
  return {first, first + (index == 0 ? low_file_bytes : top_file_bytes)};
}

const char* listing_folder() {
  return KX_BOARD_TEST_ASSETS;
}

hook_counts& hooked_counts() {
  static hook_counts counts;
  return counts;
}

}  // namespace synthetic_game
