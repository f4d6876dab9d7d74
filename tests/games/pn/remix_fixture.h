// A program ROM and polygon ROM laid out as the fighter remix reads the
// game's cast: the roster table, 26 cast records (model pointers at every
// part offset, part lists behind their self-pointers, own head blocks,
// move tables and command sets), the move tables with chosen runs, the
// command-table list, the select and roster-model tables, the select grids,
// the code sites of the slot switch in their off form with the marker, and
// model headers over a polygon ROM. Tests change the image before building
// the board.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "games/pn/pn.h"
#include "machine/karvex.h"
#include "tests/games/pn/pn_test_board.h"

namespace pn_test {

inline constexpr size_t remix_rom_bytes = 0x1000000;

// Where the fixture puts the game's data.
inline constexpr uint32_t fixture_models = 0x2d0000;          // model headers, 16 bytes each
inline constexpr uint32_t fixture_move_tables = 0xfc0000;     // 0x400 per character
inline constexpr uint32_t fixture_head_blocks = 0xfd6000;     // 0x300 per record
inline constexpr uint32_t fixture_command_tables = 0xfe0000;  // 0x200 per command set
inline constexpr uint32_t fixture_select_blocks = 0xfdd000;   // 0x100 per select entry
inline constexpr uint32_t fixture_roster_blocks = 0xfde000;   // 0x200 per roster-model entry
// Move slots that no character uses; the runs lie between them.
inline constexpr std::array<uint32_t, 4> fixture_free_slots{10, 40, 41, 100};
// The run every character has the same words in.
inline constexpr uint32_t fixture_uniform_first = 11;
inline constexpr uint32_t fixture_uniform_end = 40;

// The character (0-14) a cast-table entry belongs to: the two records of a
// character share it.
inline uint32_t fixture_character(size_t entry) {
  static constexpr std::array<uint32_t, 26> characters{
      0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 13, 14};
  return characters[entry];
}

struct remix_images {
  std::vector<uint8_t> main;
  std::vector<uint8_t> polygons;

  void put8(uint32_t address, uint8_t value) { main.at(address) = value; }
  void put32(uint32_t address, uint32_t value) {
    for (uint32_t n = 0; n < 4; ++n) put8(address + n, static_cast<uint8_t>(value >> (8 * n)));
  }
  void put(uint32_t address, std::initializer_list<uint8_t> bytes) {
    for (uint8_t b : bytes) put8(address++, b);
  }
  uint32_t word(uint32_t address) const {
    uint32_t value = 0;
    for (uint32_t n = 0; n < 4; ++n) value |= uint32_t{main.at(address + n)} << (8 * n);
    return value;
  }
  // The model pointer the fixture gives a record's part offset.
  static uint32_t model(size_t entry, uint32_t offset) {
    return fixture_models + 16 * static_cast<uint32_t>(entry * 64 + offset / 4);
  }
  static uint32_t move_table(uint32_t character) { return fixture_move_tables + 0x400 * character; }
  // The move word of a character's table at a slot (0 where it has none).
  static uint32_t move_word(uint32_t character, uint32_t slot) {
    for (uint32_t free : fixture_free_slots)
      if (slot == free) return 0;
    if (slot >= fixture_uniform_first && slot < fixture_uniform_end) return 0x5000 + slot;
    if ((slot + character) % 9 == 0) return 0;
    return (character + 1) << 8 | slot;
  }
};

// A polygon ROM model header at `model` whose first polygon is word index
// `polygon`, with `count` polygons drawn.
inline void put_model(remix_images& images, uint32_t model, uint32_t polygon, uint32_t count) {
  images.put32(model, 0);
  images.put32(model + 4, 0);
  images.put32(model + 8, polygon);
  for (uint32_t k = 0; k <= count; ++k) {
    const size_t word = polygon + 6 + 10 * size_t{k};
    const uint32_t first = k < count ? 1 : 0;
    for (uint32_t n = 0; n < 4; ++n)
      images.polygons.at(4 * word + n) = static_cast<uint8_t>(first >> (8 * n));
  }
}

inline remix_images remix_fixture() {
  using namespace game::pn;
  remix_images images;
  images.main.assign(remix_rom_bytes, 0xff);
  images.polygons.assign(4 * 0x20000, 0);

  // Models: every part offset of every record, polygon counts 1 to 3.
  for (size_t entry = 0; entry < 26; ++entry)
    for (uint32_t offset = 0; offset < 0x100; offset += 4) {
      const uint32_t model = remix_images::model(entry, offset);
      put_model(images, model, 48 * static_cast<uint32_t>(entry * 64 + offset / 4) + 1,
                1 + static_cast<uint32_t>(entry + offset) % 3);
    }

  // The roster: character numbers 11 and 22 are the two host records.
  for (uint32_t c = 0; c < 26; ++c) {
    uint32_t entry = c;
    if (c == 11) entry = 21;
    if (c == 21) entry = 11;
    images.put32(roster_table + 4 * c, cast_table[entry].address);
  }

  // Cast records.
  for (size_t entry = 0; entry < 26; ++entry) {
    const uint32_t r = cast_table[entry].address;
    const uint32_t character = fixture_character(entry);
    for (uint32_t n = 0; n < cast_record_bytes; ++n) images.put8(r + n, 0);
    images.put32(r + field_moves, remix_images::move_table(character));
    images.put8(r + field_command_set, static_cast<uint8_t>(character % 12));
    images.put8(r + field_slot, static_cast<uint8_t>(entry % 3 == 0 ? 4 : 0));
    for (uint32_t offset = 0x0e; offset <= 0x4a; offset += 4)
      images.put32(r + offset, remix_images::model(entry, offset));
    // The part lists: 8 words at +0x80, and words from +0x140 to the record's end.
    images.put32(r + field_part_list_a, r + 0x80);
    images.put32(r + field_part_list_b, r + 0x140);
    for (uint32_t n = 0; n < 8; ++n)
      images.put32(r + 0x80 + 4 * n, remix_images::model(entry, 0x80 + 4 * n));
    for (uint32_t at = 0x140; at + 4 <= cast_record_bytes; at += 4)
      images.put32(r + at, remix_images::model(entry, at - 0xa0));
    for (uint32_t offset : {0x76u, 0x7au, 0x7eu})
      images.put32(r + offset, remix_images::model(entry, offset));
    // Own heads, except the boss and the three extra records.
    const bool headless = entry == 10 || entry >= 23;
    const uint32_t head = fixture_head_blocks + 0x300 * static_cast<uint32_t>(entry);
    images.put32(r + field_head, headless ? 0 : head);
    if (!headless) {
      images.put32(head + 0x3c, 0xfd9000 + static_cast<uint32_t>(entry));
      for (uint32_t n = 0; n < 4; ++n)
        images.put32(head + 0x40 + 4 * n, remix_images::model(entry, 0xe0 + 4 * n));
      images.put32(head + 0x50, 0);
    }
  }

  // Move tables, one per character.
  for (uint32_t character = 0; character < 15; ++character)
    for (uint32_t slot = 0; slot < move_words; ++slot)
      images.put32(remix_images::move_table(character) + 4 * slot,
                   remix_images::move_word(character, slot));
  for (uint32_t i = 0; i < 10; ++i)
    images.put32(move_table_list + 4 * i, remix_images::move_table(i));

  // Command tables: rows with move ids, every fifth row of the odd sets empty.
  for (uint32_t set = 0; set < 12; ++set) {
    const uint32_t table = fixture_command_tables + 0x200 * set;
    images.put32(command_table_list + 4 * set, table);
    for (uint32_t row = 0; row < command_rows; ++row) {
      const uint32_t at = table + command_row_bytes * row;
      const bool empty = set % 2 == 1 && row % 5 == 0 && row > 0;
      images.put32(at, empty ? 0xffffffff : 0x7000 + set * 0x100 + row);
      images.put(at + 4, {static_cast<uint8_t>(set), static_cast<uint8_t>(row), 0});
    }
  }

  // The select table: entry 8 the second host's character 11, entry 9 the first's 22.
  static constexpr std::array<uint8_t, 14> select_characters{0,  2,  4,  6,  8,  10, 13,
                                                             15, 11, 22, 17, 19, 23, 24};
  for (uint32_t e = 0; e < 14; ++e) {
    const uint32_t block = fixture_select_blocks + 0x100 * e;
    images.put8(select_table + 5 * e, select_characters[e]);
    images.put32(select_table + 5 * e + 1, block);
    for (uint32_t n = 0; n < 4; ++n)
      images.put32(block + 4 * n, remix_images::model(e, 0x10 + 4 * n));
  }
  images.put8(select_table + 70, 0xff);

  // The roster-model table: twelve entries, one on the strand block.
  static constexpr std::array<uint8_t, 12> roster_characters{0,  2,  4,  6,  8,  10,
                                                             11, 13, 15, 17, 19, 22};
  for (uint32_t e = 0; e < 12; ++e) {
    const uint32_t block = roster_characters[e] == 4 ? 0xfdac50 : fixture_roster_blocks + 0x200 * e;
    images.put8(roster_model_table + 5 * e, roster_characters[e]);
    images.put32(roster_model_table + 5 * e + 1, block);
  }
  images.put8(roster_model_table + 60, 0xff);

  // The select grids: position 0 of each is a host record's character, and
  // their last positions show character 5.
  images.put(first_select_grid, {22, 0, 2, 4, 6, 8, 13, 15, 5});
  images.put(second_select_grid, {11, 1, 3, 7, 9, 14, 16, 18, 5});

  // The look-one byte pair and the look-adjustment row's own bytes.
  images.put(0xfc7acc, {3, 1});
  for (uint32_t n = 0; n < 18; ++n)
    images.put8(look_adjustment_address + n, static_cast<uint8_t>(0x30 + n));

  // The slot switch's code sites in their off form, and the marker.
  images.put(0xfeab54,
             {0x0d, 0x63, 0x13, 0xb0, 0x0c, 0x44, 0x63, 0xc3, 0xf3, 0x20, 0xb8, 0xfd, 0x00});
  images.put(0xffc7e6, {0xb8, 0x80, 0x13, 0xb4, 0xe2});
  images.put(0xfce87d, {0x09, 0x60, 0xcb, 0x6a, 0x48, 0xc6, 0x00});
  images.put(0xfeddfe, {0x0d, 0x60, 0x89, 0x0d, 0x62, 0x19, 0xb0, 0x0c});
  images.put(0xff60f0, {0x2d, 0x62, 0x19, 0xb0, 0x04, 0x2d, 0x21, 0xea, 0x44, 0x60, 0xc1, 0xf1,
                        0x77, 0xfe, 0xbc});
  for (const owner_table& site : owner_tables)
    images.put(site.site, {0x09, 0x60, 0x13, 0xb0, 0x0c, 0xb8, 0x20,
                           static_cast<uint8_t>(0xe0 | site.register_number)});
  images.put(0xffc4b6, {0x40, 0x26, 0xf2});
  images.put32(0xffc4b9, 0xfffde461);
  return images;
}

inline std::unique_ptr<karvex> remix_board(const remix_images& images,
                                           const machine_switches& switches = {}) {
  karvex::regions regions = pn_regions(0);
  regions.maincpu = images.main;
  regions.polygons = images.polygons;
  return std::make_unique<karvex>(std::move(regions), switches);
}

}  // namespace pn_test
