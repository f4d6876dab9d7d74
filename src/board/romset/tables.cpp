// Where the files of the common table and of the racing game's set go. The
// member names and CRC-32s are read from the listings named here.
#include "board/romset/tables.h"

namespace {

constexpr romset_file place(uint32_t region, uint32_t offset, uint32_t mode) {
  return romset_file{nullptr, 0, region, offset, mode, nullptr};
}

constexpr uint32_t plain = 0;
constexpr uint32_t every_second_byte = 1;
constexpr uint32_t word_halves = 2;
constexpr uint32_t swapped_pairs = 3;
constexpr uint32_t every_fourth_byte = 4;

constexpr romset_file qd_files[] = {
    // Main program: a byte-interleaved pair, two plain files and four banked pairs.
    place(region_maincpu, 0x200000, every_second_byte),
    place(region_maincpu, 0x200001, every_second_byte),
    place(region_maincpu, 0xfc0000, plain),
    place(region_maincpu, 0xfe0000, plain),
    place(region_maincpu, 0x1000000, every_second_byte),
    place(region_maincpu, 0x1000001, every_second_byte),
    place(region_maincpu, 0x1100000, every_second_byte),
    place(region_maincpu, 0x1100001, every_second_byte),
    place(region_maincpu, 0x1200000, every_second_byte),
    place(region_maincpu, 0x1200001, every_second_byte),
    place(region_maincpu, 0x1300000, every_second_byte),
    place(region_maincpu, 0x1300001, every_second_byte),
    place(region_xgu_program, 0, plain),
    place(region_sndcpu, 0, swapped_pairs),
    place(region_pcm1, 0, plain),
    place(region_pcm2, 0, plain),
    place(region_polygons, 0x000000, word_halves),
    place(region_polygons, 0x000002, word_halves),
    place(region_polygons, 0x400000, word_halves),
    place(region_polygons, 0x400002, word_halves),
    place(region_polygons, 0x800000, word_halves),
    place(region_polygons, 0x800002, word_halves),
    place(region_polygons, 0xc00000, word_halves),
    place(region_polygons, 0xc00002, word_halves),
    place(region_copro_data, 0, every_fourth_byte),
    place(region_copro_data, 1, every_fourth_byte),
    place(region_copro_data, 2, every_fourth_byte),
    place(region_copro_data, 3, every_fourth_byte),
};

}  // namespace

const std::array<romset_file, 7> common_romset_files = {
    place(region_copro_tables, 0, word_halves),
    place(region_copro_tables, 2, word_halves),
    place(region_required_a, 0x00000, word_halves),
    place(region_required_a, 0x00002, word_halves),
    place(region_required_a, 0x40000, word_halves),
    place(region_required_a, 0x40002, word_halves),
    place(region_required_b, 0, plain),
};

const romset& qd_romset() {
  static const romset set = [] {
    romset s;
    s.id = "qd";
    s.zip_name = "qd.zip";
    s.set_name = "qd";
    s.title = "Quendrive";
    s.region_layout = {{
        {0x2000000, 0xff},  // maincpu: offsets are V60 addresses, banked ROM from 0x1000000
        {0x40000, 0},       // copro_tables
        {0x200000, 0},      // copro_data
        {0x80000, 0},       // required, not kept
        {0x20000, 0},       // required, not kept
        {0xc0000, 0},       // sndcpu
        {0x400000, 0},      // pcm1
        {0x400000, 0},      // pcm2
        {0x1000000, 0},     // polygons
        {0x2000, 0},        // xgu_program
        {0, 0},             // mpegcpu
        {0, 0},             // mpeg
    }};
    s.files = qd_files;
    s.file_count = std::size(qd_files);
    s.listing = "games/qd/qd.romset";
    s.id_file = 2;  // the main-program file at 0xfc0000
    s.needs_io_bios = true;
    s.needs_adv_io_bios = false;
    return s;
  }();
  return set;
}
