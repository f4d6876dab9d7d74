// The fighter dump: at its frame, one JSON line per distinct tagged polygon
// list of the first player's cast record (read back by Python's json), the
// slot tags, the list decoded only inside the data and colours looked up
// only inside the colour table.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "games/pn/pn.h"
#include "machine/karvex.h"
#include "support/temp_folder.h"
#include "tests/games/pn/pn_test_board.h"

namespace {

constexpr uint32_t record = 0xfd1000;
constexpr uint32_t head_block = 0xfd2000;
constexpr uint32_t part_list = 0xfd3000;
// Word indices of four polygon lists: a part slot's, a head's, a part list's, nobody's.
constexpr uint32_t slot_list = 0x100, head_list = 0x200, listed = 0x300, unnamed = 0x400;

float bits_float(uint32_t w) {
  float f;
  std::memcpy(&f, &w, 4);
  return f;
}

// A list: points (0,0,0) and (1,0,0), a quad record with a texture step
// (link 1) and a triangle record (link 3), then the end.
void put_list(std::vector<float>& words, uint32_t at) {
  const std::array<float, 6> start{0, 0, 0, 1, 0, 0};
  std::copy(start.begin(), start.end(), words.begin() + at);
  const std::array<float, 10> quad{bits_float(1 | 1 << 8 | 1 << 12), 0, 0, 1, 1, 1, 0, 0, 1, 0};
  const std::array<float, 10> triangle{bits_float(2 | 3 << 8), 0, 0, 1, 2, 2, 0, 9, 9, 9};
  std::copy(quad.begin(), quad.end(), words.begin() + at + 6);
  std::copy(triangle.begin(), triangle.end(), words.begin() + at + 16);
  words[at + 26] = 0.0f;
}

void put_word(karvex& board, uint32_t address, uint32_t value) {
  const std::array<uint8_t, 4> bytes{static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                                     static_cast<uint8_t>(value >> 16),
                                     static_cast<uint8_t>(value >> 24)};
  pn_test::put_rom(board, address, bytes);
}

// A model pointer at 0x2d0000 + 0x100 k naming a polygon list.
uint32_t model(karvex& board, uint32_t k, uint32_t polygon) {
  const uint32_t pointer = 0x2d0000 + 0x100 * k;
  put_word(board, pointer + 8, polygon);
  return pointer;
}

std::unique_ptr<karvex> dump_board() {
  karvex::regions regions = pn_test::pn_regions(0xfe0000);
  std::vector<float> words(0x1000, 0.0f);
  for (uint32_t at : {slot_list, head_list, listed, unnamed}) put_list(words, at);
  regions.polygons.resize(words.size() * 4);
  std::memcpy(regions.polygons.data(), words.data(), regions.polygons.size());
  auto board = std::make_unique<karvex>(std::move(regions));
  put_word(*board, record + 22, model(*board, 1, slot_list));
  put_word(*board, record + game::pn::field_head, head_block);
  put_word(*board, head_block + 0x40, model(*board, 2, 0x999));
  put_word(*board, head_block + 0x44, model(*board, 3, head_list));
  put_word(*board, head_block + 0x48, 0);
  put_word(*board, record + game::pn::field_part_list_b, part_list);
  put_word(*board, part_list + 4, model(*board, 4, listed));
  pn_test::put_ram(*board, 0x4006b0, record, 4);
  // Colour table word 0 gives palette entry 0x1005.
  board->write16(0x910000, 5);
  board->write_palette(0x1005, 0x1234, 0xffff);
  board->renderer().view->load_matrix({1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 5});
  board->set_frame_counter(1200);
  return board;
}

std::vector<std::string> lines_of(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(pn_fighter_dump, the_setting_gives_a_frame_and_a_file) {
  struct row {
    const char* text;
    uint64_t frame;
    const char* path;
  };
  for (const row& r : {row{"1200", 1200, nullptr}, row{"1200:out.jsonl", 1200, "out.jsonl"},
                       row{"12x:a:b", 12, "a:b"}, row{"x", 0, nullptr}}) {
    const game::pn::fighter_dump_setting s = game::pn::parse_dump_setting(r.text);
    EXPECT_EQ(s.frame, r.frame) << r.text;
    EXPECT_EQ(s.path.has_value(), r.path != nullptr) << r.text;
    if (r.path) {
      EXPECT_EQ(*s.path, r.path);
    }
  }
}

TEST(pn_fighter_dump, the_records_slots_name_their_lists) {
  auto board = dump_board();
  EXPECT_EQ(game::pn::dump_tag(*board, record, slot_list), "22");
  EXPECT_EQ(game::pn::dump_tag(*board, record, head_list), "h1");
  EXPECT_EQ(game::pn::dump_tag(*board, record, listed), "k98_1");
  EXPECT_EQ(game::pn::dump_tag(*board, record, unnamed), "");
  // Polygon 0 matches the first part slot whatever it holds.
  EXPECT_EQ(game::pn::dump_tag(*board, record, 0), "18");
}

TEST(pn_fighter_dump, a_list_is_decoded_into_points_and_quads) {
  auto board = dump_board();
  const auto* rom = reinterpret_cast<const float*>(board->images().polygons.data());
  const std::span<const float> data{rom, 0x1000};
  // Texture word 0x3ffff: the quad's texture step makes code 0x40000, colour table word 0.
  ASSERT_EQ(board->colour_table()[0], 5);
  ASSERT_EQ(board->palette_ram()[0x1005], 0x1234);
  const game::pn::dumped_list list =
      game::pn::decode_dump_list(*board, data, slot_list, 0x3ffff, 0);
  ASSERT_EQ(list.points.size(), 6u);
  EXPECT_EQ(list.points[2], (std::array<float, 3>{1, 1, 0}));
  EXPECT_EQ(list.points[5], list.points[4]);  // a triangle's second point copies its first
  ASSERT_EQ(list.quads.size(), 2u);
  EXPECT_EQ(list.quads[0], (std::array<int32_t, 5>{1, 0, 2, 3, 0x1234}));
  EXPECT_EQ(list.quads[1], (std::array<int32_t, 5>{2, 0, 4, 5, 0x1234}));  // edge (F, b)
  // A size of 1 reads one record.
  EXPECT_EQ(game::pn::decode_dump_list(*board, data, slot_list, 0x3ffff, 1).quads.size(), 1u);
}

TEST(pn_fighter_dump, decoding_stays_inside_the_data_and_the_colour_table) {
  auto board = dump_board();
  // The list's first record is the data's last whole one: no read beyond.
  std::vector<float> words(slot_list + 16);
  const auto* rom = reinterpret_cast<const float*>(board->images().polygons.data());
  std::copy(rom, rom + words.size(), words.begin());
  // Its following records, if read, would be further quads.
  const game::pn::dumped_list cut =
      game::pn::decode_dump_list(*board, words, slot_list, 0x3ffff, 0);
  EXPECT_EQ(cut.quads.size(), 1u);
  EXPECT_TRUE(game::pn::decode_dump_list(*board, words, slot_list + 12, 0, 0).points.empty());
  // Colour codes past the colour table, or below its range, give 0x7fff.
  const std::span<const float> data{rom, 0x1000};
  for (uint32_t texture : {0xfffffu - 1, 0x40000u + 24576 - 1, 0x30000u}) {
    const game::pn::dumped_list list =
        game::pn::decode_dump_list(*board, data, slot_list, texture, 0);
    ASSERT_FALSE(list.quads.empty());
    EXPECT_EQ(list.quads[0][4], 0x7fff) << std::hex << texture;
  }
}

TEST(pn_fighter_dump, one_json_line_per_distinct_tagged_list_at_its_frame) {
  temp_folder folder;
  const std::string path = folder.file("fighter.jsonl");
  auto board = dump_board();
  {
    game::pn::fighter_dump dump("1200:" + path);
    board->set_frame_counter(1199);
    dump.dump(*board, 0, slot_list, 0);
    EXPECT_TRUE(lines_of(path).empty());  // nothing opened or written before the frame
    board->set_frame_counter(1200);
    for (uint32_t polygon : {slot_list, unnamed, slot_list, head_list, listed, listed | 0x800000})
      dump.dump(*board, 0x3ffff, polygon, 0);
    board->set_frame_counter(1201);
    dump.dump(*board, 0, head_list | 0x800000, 0);
  }
  const std::vector<std::string> lines = lines_of(path);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0],
            "{\"rec\":\"fd1000\",\"tag\":\"22\",\"poly\":256,\"m\":[1,0,0,0,1,0,0,0,1,0,0,5],"
            "\"p\":[[0,0,0],[1,0,0],[1,1,0],[0,1,0],[2,2,0],[2,2,0]],"
            "\"q\":[[1,0,2,3,4660],[2,0,4,5,4660]]}")
      << lines[0];
  // Python's json reads every line; the tags and polygon words in order.
  const std::string check =
      "python3 -c \"import json,sys\nfor l in open(sys.argv[1]): d=json.loads(l); "
      "print(d['tag'], d['poly'], len(d['m']), len(d['p']), len(d['q']))\" " +
      path + " > " + folder.file("check.txt");
  ASSERT_EQ(std::system(check.c_str()), 0);
  EXPECT_EQ(lines_of(folder.file("check.txt")),
            (std::vector<std::string>{"22 256 12 6 2", "h1 512 12 6 2", "k98_1 768 12 6 2",
                                      "k98_1 8389376 12 2 0"}));
}

TEST(pn_fighter_dump, nothing_without_a_cast_record_or_a_file) {
  temp_folder folder;
  auto board = dump_board();
  {
    game::pn::fighter_dump dump("1200:" + folder.file("none.jsonl"));
    pn_test::put_ram(*board, 0x4006b0, 0xfc0000, 4);  // not a cast record
    dump.dump(*board, 0, slot_list, 0);
  }
  EXPECT_TRUE(lines_of(folder.file("none.jsonl")).empty());
  game::pn::fighter_dump unopenable("1200:" + folder.file("missing/fighter.jsonl"));
  pn_test::put_ram(*board, 0x4006b0, record, 4);
  unopenable.dump(*board, 0, slot_list, 0);  // writes nothing and does not fail
}

}  // namespace
