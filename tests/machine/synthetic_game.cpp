#include "tests/machine/synthetic_game.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <functional>

#include "board/game/registry.h"
#include "board/romset/romset.h"
#include "support/display_list_builder.h"
#include "tests/chips/v60/v60_encoder.h"

namespace synthetic_game {
namespace {

using v60_test::assembler;
using v60_test::direct;
using v60_test::imm;
using v60_test::quick;
using v60_test::reg;

constexpr int sp = 31;
constexpr uint32_t psw_interrupt_enable = 0x40000;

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
    image[scene_list_address + 2 * i] = static_cast<uint8_t>(scene.list[i]);
    image[scene_list_address + 2 * i + 1] = static_cast<uint8_t>(scene.list[i] >> 8);
  }
  const uint32_t end = scene_list_address + 2 * static_cast<uint32_t>(scene.list.size());
  boot.op("mov.w", {imm(scene_list_address), reg(0)});
  boot.op("mov.w", {imm(0x600000), reg(1)});
  const assembler::label copy = boot.new_label();
  boot.bind(copy);
  boot.op("mov.h", {v60_test::autoinc(0), v60_test::autoinc(1)});
  boot.op("cmp.w", {imm(end), reg(0)});
  boot.branch("bne", copy);
  for (const auto& [address, value] : scene.writes) boot.op("mov.h", {imm(value), direct(address)});
  boot.op("mov.h", {imm(0x1f), direct(0x680002)});
}

using code_writer = std::function<void(assembler&)>;

void write_program(std::vector<uint8_t>& image, bool interrupts,
                   const display_scene* scene = nullptr, const code_writer& boot_extra = {},
                   const code_writer& frame_extra = {}) {
  assembler reset(0xfffff0);
  reset.op("jmp", {direct(boot_address)});
  place(image, reset);

  assembler vectors(vector_table_address);
  vectors.word(timer_handler_address);   // level 0
  vectors.word(vblank_handler_address);  // level 1
  vectors.word(boot_address);            // level 2 is never raised
  vectors.word(uart_handler_address);    // level 3
  place(image, vectors);

  assembler boot(boot_address);
  boot.op("mov.w", {imm(stack_top), reg(sp)});
  boot.op("mov.w", {quick(1), direct(0x500000 + ready_word_offset)});
  boot.op("mov.b", {quick(booted_mode), direct(mode_byte_address)});
  boot.op("mov.b", {imm(0xf4), direct(0xe00002)});  // levels 0, 1 and 3 unmasked
  boot.op("mov.h", {quick(4), direct(0xe00008)});   // timer 0 every 4 units
  boot.op("mov.b", {quick(3), direct(0xc00040)});   // input substitute command 3
  if (scene != nullptr) write_scene(image, boot, *scene);
  if (boot_extra) boot_extra(boot);
  if (interrupts) boot.op("updpsw.w", {imm(psw_interrupt_enable), imm(psw_interrupt_enable)});
  const assembler::label loop = boot.new_label();
  boot.bind(loop);
  boot.op("mov.b", {direct(0xc00010), direct(button_copy_address)});
  boot.op("add.w", {quick(1), direct(pass_count_address)});
  boot.branch("br", loop);
  place(image, boot);

  assembler vblank(vblank_handler_address);
  vblank.op("add.w", {quick(1), direct(frame_count_address)});
  vblank.op("mov.b", {direct(frame_count_address), direct(0xc40000)});
  const assembler::label no_fault = vblank.new_label();
  vblank.op("cmp.w", {quick(0), direct(fault_request_address)});
  vblank.branch("be", no_fault);
  vblank.op("mov.w", {quick(0), direct(fault_request_address)});
  vblank.raw({unhandled_opcode, 0x00});
  vblank.bind(no_fault);
  if (frame_extra) frame_extra(vblank);
  end_handler(vblank);
  if (vblank.bytes().size() > timer_handler_address - vblank_handler_address) std::abort();
  place(image, vblank);

  assembler timer(timer_handler_address);
  timer.op("add.w", {quick(1), direct(timer_count_address)});
  end_handler(timer);
  place(image, timer);

  assembler uart(uart_handler_address);
  const assembler::label done = uart.new_label();
  uart.op("mov.b", {direct(0xc40002), reg(0)});
  uart.op("and.b", {quick(2), reg(0)});  // a reply byte waits
  uart.branch("be", done);
  uart.op("mov.b", {direct(0xc40000), direct(reply_byte_address)});
  uart.op("add.w", {quick(1), direct(reply_count_address)});
  uart.bind(done);
  end_handler(uart);
  place(image, uart);
}

// --- The whole picture ---

// A tile entry word that shows character `k` (0-127) of colour bank `bank`;
// the bank's low bits are also the character number's high bits.
constexpr uint16_t tile_word(int bank, int k, bool priority = false) {
  return static_cast<uint16_t>((priority ? 0x8000 : 0) | (bank & 0xff) << 7 | (k & 0x7f));
}
constexpr uint32_t tile_character(uint16_t word) {
  return word & 0x3fffu;
}
constexpr uint32_t tile_ram_address(int tilemap, int row, int column) {
  return 0x700000 + 2 * static_cast<uint32_t>(tilemap * 4096 + (row & 63) * 64 + (column & 63));
}
constexpr uint16_t palette_word(int r, int g, int b) {
  return static_cast<uint16_t>(0x8000 | (b & 31) << 10 | (g & 31) << 5 | (r & 31));
}

constexpr int sky_bank = 1, ground_bank = 2, hud_bank = 3, sign_bank = 4;
constexpr int hud_row = 2, hud_counter_column = 22;
constexpr int digit_first = 32;  // characters 32-39: bars of one to eight rows

// Block copies the boot code makes: (ROM source, board address, 16-bit words).
struct picture_block {
  uint32_t source;
  uint32_t target;
  std::vector<uint16_t> words;
};

std::vector<uint16_t> character_words(const std::array<std::array<uint8_t, 8>, 8>& rows) {
  std::vector<uint16_t> words;
  for (const auto& values : rows) {
    uint32_t line = 0;
    for (int x = 0; x < 8; ++x) line |= uint32_t{values[x]} << (28 - 4 * x);
    words.push_back(static_cast<uint16_t>(line >> 16));
    words.push_back(static_cast<uint16_t>(line));
  }
  return words;
}

std::vector<uint16_t> solid_character(uint8_t value) {
  std::array<std::array<uint8_t, 8>, 8> rows{};
  for (auto& row : rows) row.fill(value);
  return character_words(rows);
}

void lay_words(std::vector<uint8_t>& image, uint32_t address, const std::vector<uint16_t>& words);

// The landscape's tilemap: a sky graded by row over hills of grass; with
// `clouds`, every column of the sky rows carries two cloud tiles at rows of
// its own, so that each of the 64 columns looks different.
std::vector<uint16_t> landscape(bool clouds) {
  std::vector<uint16_t> tilemap(4096, 0);
  for (int r = 0; r < 64; ++r) {
    for (int c = 0; c < 64; ++c) {
      const int hill =
          34 + static_cast<int>(std::lround(3.0 * std::sin(c * 0.35) + 1.5 * std::sin(c * 0.9)));
      uint16_t word = tile_word(sky_bank, 1 + std::min(r * 15 / 34, 14));
      if (clouds && r < sky_rows && (r == 1 + c % 21 || r == 2 + c * 5 % 19))
        word = tile_word(sky_bank, 15);
      if (r >= hill) word = tile_word(ground_bank, r >= 42 ? 20 : 21);
      tilemap[r * 64 + c] = word;
    }
  }
  return tilemap;
}

// The panorama of the clouded sky in the ROM: eight blocks of 32 columns,
// each sky_rows rows of 32 words, columns repeating the tilemap's 64.
void lay_panorama(std::vector<uint8_t>& image, const std::vector<uint16_t>& tilemap) {
  const auto put32 = [&](uint32_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) image[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  for (uint32_t b = 0; b < 8; ++b) {
    const uint32_t header = sky_table_address + 0x100 + 0x1000 * b;
    const uint32_t pointer_at = sky_table_address + 8 + 4 * b;
    image[pointer_at] = static_cast<uint8_t>(header);
    image[pointer_at + 1] = static_cast<uint8_t>(header >> 8);
    image[pointer_at + 2] = static_cast<uint8_t>((header >> 16) & 0xf);
    put32(header + 4, sky_rows);
    put32(header + 8, 32);
    std::vector<uint16_t> rows;
    for (int r = 0; r < sky_rows; ++r)
      for (uint32_t k = 0; k < 32; ++k) rows.push_back(tilemap[r * 64 + (32 * b + k) % 64]);
    lay_words(image, header + 12, rows);
  }
}

// The palette, shading table, characters and tilemaps the boot code copies.
std::vector<picture_block> picture_blocks(bool clouds) {
  std::vector<picture_block> blocks;
  uint32_t source = 0xfc0000;
  const auto add = [&](uint32_t target, std::vector<uint16_t> words) {
    const uint32_t bytes = 2 * static_cast<uint32_t>(words.size());
    blocks.push_back({source, target, std::move(words)});
    source += (bytes + 3) & ~3u;
  };

  // Palette: the backdrop, the sky, ground, HUD and sign banks, and the
  // cubes' colours at 0x1001-0x1012.
  std::vector<uint16_t> palette(0x50, 0);
  palette[0] = palette_word(2, 2, 6);
  for (int p = 1; p < 16; ++p) {
    palette[sky_bank * 16 + p] = palette_word(6 + p, 10 + p, 31);
    palette[ground_bank * 16 + p] = palette_word(2 + p / 2, 8 + p, 3 + p / 3);
    palette[sign_bank * 16 + p] = palette_word(31, 10 + p, 4);
  }
  palette[hud_bank * 16 + 3] = palette_word(31, 28, 4);
  palette[hud_bank * 16 + 9] = palette_word(31, 31, 31);
  palette[hud_bank * 16 + 12] = palette_word(28, 4, 4);
  const std::array<uint16_t, 18> cube_colours = {
      palette_word(31, 8, 8),   palette_word(8, 31, 8),   palette_word(8, 8, 31),
      palette_word(31, 31, 8),  palette_word(8, 31, 31),  palette_word(31, 8, 31),
      palette_word(31, 20, 4),  palette_word(20, 31, 4),  palette_word(4, 20, 31),
      palette_word(31, 31, 31), palette_word(16, 16, 16), palette_word(24, 12, 4),
      palette_word(12, 4, 24),  palette_word(4, 24, 12),  palette_word(28, 28, 12),
      palette_word(31, 4, 12),  palette_word(12, 31, 20), palette_word(20, 12, 31)};
  add(0x900000, palette);
  add(0x900000 + 2 * 0x1001, {cube_colours.begin(), cube_colours.end()});

  // Shading table: component c at level s (0-63) is c * s / 63, in each bank.
  std::vector<uint16_t> shading(0x6000, 0);
  for (int bank = 0; bank < 3; ++bank)
    for (int c = 0; c < 32; ++c)
      for (int level = 0; level < 64; ++level)
        shading[bank * 0x2000 + (c << 8) + level] = static_cast<uint16_t>((c * level / 63) << 3);
  add(0x910000, shading);

  // Characters, at the numbers their tile words name.
  const auto character = [&](uint16_t word, std::vector<uint16_t> words) {
    add(0x780000 + 32 * tile_character(word), std::move(words));
  };
  for (int p = 1; p < 16; ++p) character(tile_word(sky_bank, p), solid_character(p));
  std::array<std::array<uint8_t, 8>, 8> grass{};
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) grass[y][x] = static_cast<uint8_t>(((x + y) & 3) == 0 ? 12 : 6);
  character(tile_word(ground_bank, 20), character_words(grass));
  character(tile_word(ground_bank, 21), solid_character(9));
  character(tile_word(hud_bank, 3), solid_character(3));
  character(tile_word(hud_bank, 12), solid_character(12));
  for (int d = 0; d < 8; ++d) {
    std::array<std::array<uint8_t, 8>, 8> bar{};
    for (int y = 7 - d; y < 8; ++y) bar[y] = {0, 9, 9, 9, 9, 9, 9, 0};
    character(tile_word(hud_bank, digit_first + d, true), character_words(bar));
  }
  std::array<std::array<uint8_t, 8>, 8> stripes{};
  for (int y = 0; y < 8; ++y) stripes[y].fill(static_cast<uint8_t>(y < 4 ? 4 : 14));
  character(tile_word(sign_bank, 5), character_words(stripes));

  // Tile RAM: tilemap 0 (the HUD over a sign) and tilemap 2 (the landscape),
  // the scroll words with tilemaps 1 and 3 off; the window masks stay 0.
  std::vector<uint16_t> tilemap_0(4096, 0);
  const std::vector<uint16_t> tilemap_2 = landscape(clouds);
  for (int c = 2; c <= 20; ++c) tilemap_0[hud_row * 64 + c] = tile_word(hud_bank, 3, true);
  for (int c = 48; c <= 59; ++c) tilemap_0[hud_row * 64 + c] = tile_word(hud_bank, 12, true);
  tilemap_0[hud_row * 64 + hud_counter_column] = tile_word(hud_bank, digit_first, true);
  for (int r = 36; r < 40; ++r)
    for (int c = 26; c < 36; ++c) tilemap_0[r * 64 + c] = tile_word(sign_bank, 5);
  // Only the HUD's and the sign's rows of tilemap 0 hold anything.
  add(tile_ram_address(0, hud_row, 0),
      {tilemap_0.begin() + hud_row * 64, tilemap_0.begin() + hud_row * 64 + 64});
  add(tile_ram_address(0, 36, 0), {tilemap_0.begin() + 36 * 64, tilemap_0.begin() + 40 * 64});
  add(tile_ram_address(2, 0, 0), tilemap_2);
  add(0x700000 + 2 * 0x5000, {0, 0, 0, 0, 0, 0x8000, 0, 0x8000});
  return blocks;
}

void lay_words(std::vector<uint8_t>& image, uint32_t address, const std::vector<uint16_t>& words) {
  for (size_t i = 0; i < words.size(); ++i) {
    image[address + 2 * i] = static_cast<uint8_t>(words[i]);
    image[address + 2 * i + 1] = static_cast<uint8_t>(words[i] >> 8);
  }
}

std::array<float, 12> turned(float yaw, float pitch, float size, float x, float y, float z) {
  const float cy = std::cos(yaw), sy = std::sin(yaw), cp = std::cos(pitch), sp = std::sin(pitch);
  // Yaw about the vertical axis after pitch about the horizontal one.
  return {size * cy,
          0.0f,
          size * -sy,
          size * sy * sp,
          size * cp,
          size * cy * sp,
          size * sy * cp,
          -size * sp,
          size * cy * cp,
          x,
          y,
          z};
}

// Display list `k` of the picture: three lit cubes turning, one overlay cube
// under the HUD's left bar.
// Every frame's list before its first matrix load: the window, the light,
// colours and textures.
void begin_picture_list(kx_test::display_list_builder& list) {
  list.screen_window(248, 192, 0, 495, 0, 383).scale(64, 64).centre(0, 0);
  list.light(0.32f, 0.55f, -0.77f);
  std::vector<uint32_t> entries(6, 0x30a0);  // ambient 0x30, diffuse 0xa0
  list.colour_entries(0, entries);
  list.texture_words(0x40100, {0x001, 0x002, 0x003, 0x004, 0x005, 0x006});
  list.texture_words(0x40110, {0x007, 0x008, 0x009, 0x00a, 0x00b, 0x00c});
  list.texture_words(0x40120, {0x40d, 0x40e, 0x40f, 0x410, 0x411, 0x412});
}

// The list word of every frame's first matrix load.
uint32_t first_matrix_word() {
  kx_test::display_list_builder list;
  begin_picture_list(list);
  return static_cast<uint32_t>(list.words().size());
}

std::vector<uint16_t> picture_list(int k) {
  const float a = static_cast<float>(k) * (6.2831853f / picture_list_count);
  kx_test::display_list_builder list;
  begin_picture_list(list);
  list.matrix(turned(a, 0.5f, 1.0f, -2.6f, 0.4f, 8.0f)).draw_object(0x40100, 0x30000000, 0);
  list.matrix(turned(-2 * a, 0.9f, 0.8f, 2.4f, -0.6f, 7.0f)).draw_object(0x40110, 0x30000000, 0);
  list.matrix(turned(a + 0.7f, 2 * a, 1.4f, 0.3f, 1.2f, 12.0f)).draw_object(0x40100, 0x30000000, 0);
  list.matrix(turned(3 * a, 0.3f, 0.6f, -4.4f, 5.0f, 8.0f)).overlay_object(0x40120, 0x30000000, 0);
  // The HUD: the listed model at the top right (native (400, 64)), a cube in
  // the left HUD window (centre (60, 340)), an inline bar at x 130-200, y
  // 340-356 in a full window, and a cube in the right projection centre
  // (native (430, 340)).
  list.matrix(turned(a, 0.4f, 0.3f, 2.375f, 2.0f, 4.0f)).draw_object(0x40110, hud_model_polygon, 0);
  const game::hud_centre& left = hud_windows[0];
  list.screen_window(static_cast<int>(left.x), static_cast<int>(left.y), 0, 120, 300, 380);
  list.matrix(turned(-a, 0.6f, 0.35f, 0.0f, 0.0f, 4.0f)).draw_object(0x40100, 0x30000000, 0);
  list.screen_window(248, 192, 0, 495, 0, 383);
  list.inline_polygons(0x40105, {-118, -148, 1}, {-118, -164, 1},
                       {{.control = 0x0201,
                         .brightness = 0xff,
                         .g = {-48, -148, 1},
                         .depth = 1,
                         .o = {-48, -164, 1}}});
  const game::hud_centre& right = hud_views[1];
  list.centre(right.x, right.y);
  list.matrix(turned(2 * a, 0.2f, 0.35f, 0.0f, 0.0f, 4.0f)).draw_object(0x40110, 0x30000000, 0);
  list.end();
  return list.words();
}

// The boot code's block copies and the HUD scene.
void write_picture_boot(assembler& boot) {
  boot.op("mov.b", {imm(hud_scene), direct(scene_byte_address)});
  const assembler::label next = boot.new_label(), copy = boot.new_label(), done = boot.new_label();
  boot.op("mov.w", {imm(picture_blocks_address), reg(5)});
  boot.bind(next);
  boot.op("mov.w", {v60_test::autoinc(5), reg(0)});
  boot.op("mov.w", {v60_test::autoinc(5), reg(1)});
  boot.op("mov.w", {v60_test::autoinc(5), reg(2)});
  boot.op("cmp.w", {quick(0), reg(2)});
  boot.branch("be", done);
  boot.bind(copy);
  boot.op("mov.h", {v60_test::autoinc(0), v60_test::autoinc(1)});
  boot.op("sub.w", {quick(1), reg(2)});
  boot.branch("bne", copy);
  boot.branch("br", next);
  boot.bind(done);
}

// Every vertical blank: the landscape's scroll, the HUD counter and the list;
// with an end list (not 0), that list once when the race's end is due.
void write_picture_frame(assembler& vblank, uint32_t list_bytes, bool half_rate,
                         uint32_t end_list = 0) {
  vblank.op("mov.h", {direct(frame_count_address), direct(0x700000 + 2 * 0x5002)});
  vblank.op("mov.w", {direct(frame_count_address), reg(2)});
  vblank.op("div.w", {imm(8), reg(2)});
  vblank.op("and.w", {imm(7), reg(2)});
  vblank.op("add.w", {imm(tile_word(hud_bank, digit_first, true)), reg(2)});
  vblank.op("mov.h", {reg(2), direct(tile_ram_address(0, hud_row, hud_counter_column))});
  vblank.op("mov.w", {direct(frame_count_address), reg(2)});
  // At half rate the list of an even frame stays for the odd one after it.
  vblank.op("and.w", {imm(half_rate ? picture_list_count - 2 : picture_list_count - 1), reg(2)});
  vblank.op("mul.w", {imm(list_bytes), reg(2)});
  vblank.op("add.w", {imm(picture_lists_address), reg(2)});
  if (end_list != 0) {
    const assembler::label running = vblank.new_label();
    vblank.op("cmp.w", {quick(0), direct(race_end_flag_address)});
    vblank.branch("be", running);
    vblank.op("mov.w", {quick(0), direct(race_end_flag_address)});
    vblank.op("mov.w", {imm(end_list), reg(2)});
    vblank.bind(running);
  }
  vblank.op("mov.w", {reg(2), reg(3)});
  vblank.op("add.w", {imm(list_bytes), reg(3)});
  vblank.op("mov.w", {imm(0x600000), reg(4)});
  const assembler::label copy = vblank.new_label();
  vblank.bind(copy);
  vblank.op("mov.h", {v60_test::autoinc(2), v60_test::autoinc(4)});
  vblank.op("cmp.w", {reg(3), reg(2)});
  vblank.branch("bne", copy);
  vblank.op("mov.h", {imm(0x1f), direct(0x680002)});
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
game::presentation make_plain_presentation() {
  game::presentation p;
  p.hud_shift = true;
  p.hud_window_centres = {hud_windows.begin(), hud_windows.end()};
  p.hud_view_centres = {hud_views.begin(), hud_views.end()};
  p.hud_shift_models = {hud_model_polygon};
  p.sky_entries = {{sky_name, sky_table_address, 0}};
  p.sky_tilemap = 2;
  p.sky_first_row = 0;
  return p;
}

game::presentation plain_presentation = make_plain_presentation();
game::presentation substitute_presentation;
game::presentation hooked_presentation;

// The test games' backdrop always counts as sky: a frame with side areas is
// shown wide (whether the sky art is drawn depends on the tilemap matching it).
bool backdrop_is_sky(uint32_t, bool) {
  return true;
}

game::gameplay_callbacks create_plain_gameplay(karvex&) {
  game::gameplay_callbacks hooks;
  hooks.backdrop_is_sky = backdrop_is_sky;
  return hooks;
}

game::gameplay_callbacks create_hooked_gameplay(karvex&) {
  hook_counts& counts = hooked_counts();
  counts.gameplay_created += 1;
  game::gameplay_callbacks hooks;
  hooks.backdrop_is_sky = backdrop_is_sky;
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
                       .presentation = &plain_presentation,
                       .create_gameplay = &create_plain_gameplay});
  game::register_game({.profile = &substitute_profile,
                       .controls = &substitute_controls,
                       .presentation = &substitute_presentation,
                       .create_gameplay = &create_plain_gameplay});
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

karvex::regions make_scene_regions(const display_scene& scene) {
  karvex::regions regions;
  regions.maincpu.assign(0x2000000, 0xff);
  write_program(regions.maincpu, true, &scene);
  regions.polygons = scene.polygons;
  regions.game = id;
  return regions;
}

namespace {

// The race's step, called from the vertical-blank handler: the clock counts
// the frames of the phase; a phase whose frames are up gives way to the
// next. Its backup-RAM marks are written first, so they trail by a frame.

void write_race_routine(std::vector<uint8_t>& image, uint32_t race_frames) {
  assembler race(race_routine_address);
  race.op("add.w", {quick(1), direct(race_clock_address)});
  race.op("mov.b", {direct(race_phase_address), direct(0x400000 + race_phase_mark_offset)});
  race.op("mov.w", {direct(race_clock_address), direct(0x400000 + race_clock_mark_offset)});
  // The rival races in the picture for a stretch of the running race.
  const assembler::label not_running = race.new_label(), not_shown = race.new_label();
  race.op("cmp.b", {imm(race_running_phase), direct(race_phase_address)});
  race.branch("bne", not_running);
  race.op("cmp.w", {imm(race_rival_first), direct(race_clock_address)});
  race.branch("bne", not_shown);
  race.op("mov.w", {imm(car_racing), direct(race_rival_car)});
  race.bind(not_shown);
  race.op("cmp.w", {imm(race_rival_end), direct(race_clock_address)});
  race.branch("bne", not_running);
  race.op("mov.w", {quick(0), direct(race_rival_car)});
  race.bind(not_running);
  for (size_t i = 0; i < race_script.size(); ++i) {
    const race_phase_length& step = race_script[i];
    const uint8_t next = race_script[(i + 1) % race_script.size()].phase;
    const assembler::label other = race.new_label(), due = race.new_label();
    race.op("cmp.b", {imm(step.phase), direct(race_phase_address)});
    race.branch("bne", other);
    const uint32_t frames = step.phase == race_running_phase ? race_frames : step.frames;
    race.op("cmp.w", {imm(frames), direct(race_clock_address)});
    race.branch("bnl", due);
    race.op("rsr");
    race.bind(due);
    race.op("mov.b", {imm(next), direct(race_phase_address)});
    race.op("mov.w", {quick(0), direct(race_clock_address)});
    if (next == 18) race.op("add.w", {quick(1), direct(0x400000 + race_countdowns_offset)});
    if (step.phase == race_running_phase)
      race.op("mov.w", {quick(1), direct(race_end_flag_address)});
    race.op("rsr");
    race.bind(other);
  }
  // Any other phase (the boot's) begins with course select.
  race.op("mov.b", {imm(race_script[0].phase), direct(race_phase_address)});
  race.op("mov.w", {quick(0), direct(race_clock_address)});
  race.op("rsr");
  place(image, race);
}

// The racing game's draw of the player's car for the lit chase view, which
// marks the list's camera: called every frame once the list is copied (R2
// just past the frame's list in the ROM, `list_bytes` long), it calls the
// draw routine from the lighting call with the player's car record in R19,
// and the draw routine's first instruction writes the list's first matrix
// load again.
void write_race_camera(std::vector<uint8_t>& image, uint32_t list_bytes) {
  assembler draw(race_draw_routine_address);
  const uint32_t word = first_matrix_word();
  draw.op("mov.h",
          {v60_test::disp(static_cast<int32_t>(2 * word) - static_cast<int32_t>(list_bytes), 2),
           direct(0x600000 + 2 * word)});
  draw.op("rsr");
  place(image, draw);
  // The lighting call: its call of the draw routine returns to
  // race_lighting_return, where it returns itself.
  assembler probe(race_lighting_return);
  probe.op("jsr", {direct(race_draw_routine_address)});
  const auto call_bytes = static_cast<uint32_t>(probe.bytes().size());
  assembler lighting(race_lighting_return - call_bytes);
  lighting.op("jsr", {direct(race_draw_routine_address)});
  lighting.op("rsr");
  place(image, lighting);
  assembler camera(race_camera_routine_address);
  camera.op("mov.w", {direct(race_player_pointer), reg(19)});
  camera.op("jsr", {direct(race_lighting_return - call_bytes)});
  camera.op("rsr");
  place(image, camera);
  // What the pose capture reads from the ROM: the wheel positions, the
  // scale, and the cars' model descriptor (polygon, texture).
  std::fill_n(image.begin() + race_wheel_table, 12, uint8_t{0});
  lay_words(image, race_scale_address, {0x0000, 0x3f80});  // 1.0
  lay_words(image, race_car_descriptor,
            {static_cast<uint16_t>(race_car_polygon), static_cast<uint16_t>(race_car_polygon >> 16),
             0x0100, 0x0004});
}

// The racing game's boot marks, a count of countdowns begun in a blank
// backup RAM, and course select.
void write_race_boot(assembler& boot) {
  const assembler::label counted = boot.new_label();
  boot.op("cmp.w", {imm(0xffffffff), direct(0x400000 + race_countdowns_offset)});
  boot.branch("bne", counted);
  boot.op("mov.w", {quick(0), direct(0x400000 + race_countdowns_offset)});
  boot.bind(counted);
  boot.op("mov.w", {quick(1), direct(race_ready_address)});
  boot.op("mov.b", {quick(booted_mode), direct(race_mode_address)});
  boot.op("mov.b", {imm(race_script[0].phase), direct(race_phase_address)});
  boot.op("mov.w", {quick(0), direct(race_clock_address)});
  // The sixteen car records cleared; the player's car racing and the rival
  // waiting, both with their models.
  const assembler::label clear = boot.new_label();
  boot.op("mov.w", {imm(race_player_car), reg(0)});
  boot.bind(clear);
  boot.op("mov.w", {quick(0), v60_test::autoinc(0)});
  boot.op("cmp.w", {imm(race_player_car + 16 * 640), reg(0)});
  boot.branch("bne", clear);
  boot.op("mov.w", {imm(race_player_car), direct(race_player_pointer)});
  boot.op("mov.w", {imm(car_racing), direct(race_player_car)});
  boot.op("mov.w", {quick(0), direct(race_rival_car)});
  // The game's camera: level, the rival's record placed ahead of it.
  const std::array<float, 12> camera{1, 0, 0, 0, 1, 0, 0, 0, 1, 0, -1, 12};
  for (size_t k = 0; k < camera.size(); ++k) {
    boot.op("mov.w", {imm(std::bit_cast<uint32_t>(camera[k])), direct(race_camera_matrix + 4 * k)});
  }
  for (const uint32_t car : {race_player_car, race_rival_car}) {
    for (const uint32_t field : {0x18u, 0xa2u, 0xa8u})
      boot.op("mov.w", {imm(race_car_descriptor), direct(car + field)});
  }
}

// The list of the race's last frame: one object command showing the
// race-end object.
std::vector<uint16_t> race_end_list(size_t words) {
  std::vector<uint16_t> list(std::max<size_t>(words, 16), 0);
  list[0] = 1;
  list[4] = static_cast<uint16_t>(race_end_object);
  list[5] = static_cast<uint16_t>(race_end_object >> 16);
  std::fill(list.begin() + 8, list.begin() + 16, uint16_t{0xffff});
  return list;
}

// With `race_frames` (not 0) the picture runs the race.
karvex::regions picture_regions(bool clouds, bool half_rate, uint32_t race_frames = 0) {
  karvex::regions regions;
  regions.maincpu.assign(0x2000000, 0xff);
  std::vector<uint8_t>& image = regions.maincpu;
  if (clouds) lay_panorama(image, landscape(true));
  std::vector<uint16_t> table;
  const auto value = [&table](uint32_t v) {
    table.push_back(static_cast<uint16_t>(v));
    table.push_back(static_cast<uint16_t>(v >> 16));
  };
  for (const picture_block& block : picture_blocks(clouds)) {
    lay_words(image, block.source, block.words);
    value(block.source);
    value(block.target);
    value(static_cast<uint32_t>(block.words.size()));
  }
  value(0);
  value(0);
  value(0);
  lay_words(image, picture_blocks_address, table);
  size_t longest = 0;
  std::vector<std::vector<uint16_t>> lists;
  for (int k = 0; k < picture_list_count; ++k) {
    lists.push_back(picture_list(k));
    longest = std::max(longest, lists.back().size());
  }
  const auto list_bytes = static_cast<uint32_t>(2 * longest);
  for (int k = 0; k < picture_list_count; ++k) {
    lists[k].resize(longest, 0);  // every list ends with its end command
    lay_words(image, picture_lists_address + k * list_bytes, lists[k]);
  }
  uint32_t end_list = 0;
  const bool race = race_frames != 0;
  if (race) {
    end_list = picture_lists_address + picture_list_count * list_bytes;
    lay_words(image, end_list, race_end_list(longest));
    write_race_routine(image, race_frames);
    write_race_camera(image, list_bytes);
  }
  write_program(
      image, true, nullptr,
      [race](assembler& boot) {
        write_picture_boot(boot);
        if (race) write_race_boot(boot);
      },
      [list_bytes, half_rate, end_list](assembler& vblank) {
        if (end_list != 0) vblank.branch("bsr", race_routine_address);
        write_picture_frame(vblank, list_bytes, half_rate, end_list);
        if (end_list != 0) vblank.branch("bsr", race_camera_routine_address);
      });
  regions.polygons = kx_test::cube_mesh(1).bytes();
  regions.game = id;
  return regions;
}

}  // namespace

karvex::regions make_picture_regions() {
  return picture_regions(false, false);
}

karvex::regions make_half_rate_picture_regions() {
  return picture_regions(false, true);
}

karvex::regions make_race_regions(uint32_t race_frames) {
  return picture_regions(false, false, std::max<uint32_t>(race_frames, 1));
}

karvex::regions make_sky_picture_regions() {
  return picture_regions(true, false);
}

std::vector<uint8_t> set_file(int index) {
  // The program is laid out once per test program (it fills a 32 MB image),
  // and only read afterwards.
  static const std::vector<uint8_t> maincpu = make_regions(id, true).maincpu;
  const auto first = maincpu.begin() + (index == 0 ? 0 : top_file_offset);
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
