// The remix's fixed tables about the game's cast. The names are this
// program's own: the remix depends only on which records share a name and
// on the names' letters and order.

#include "games/pn/remix.h"

namespace game::pn {

// Fixed data ties fighter records to names and describes the looks the remix can apply. Eleven
// names stand on two records each and four on one. look_sources, look_rows and look_adjustments
// share one index from 0 to 7, so a look must keep the same row in all three. The columns of
// look_rows follow the order of look_spots. Comments further down refer to cast entries by
// position, so reordering the cast would make them wrong.
const std::array<cast_entry, 26> cast_table{{
    {0xfd2f45, "TOSK"},   {0xfd46cd, "TOSK"},   {0xfd30bb, "MERIN"},  {0xfd49b9, "MERIN"},
    {0xfd3231, "DALVO"},  {0xfd454f, "DALVO"},  {0xfd33af, "KESHA"},  {0xfd4843, "KESHA"},
    {0xfd3525, "BROM"},   {0xfd4b2f, "BROM"},   {0xfd369b, "VULKOR"}, {0xfd3811, "SELA"},
    {0xfd43d9, "SELA"},   {0xfd3987, "GRUND"},  {0xfd40e5, "GRUND"},  {0xfd3b05, "ORIK"},
    {0xfd4263, "ORIK"},   {0xfd3c7b, "PAX"},    {0xfd4ca5, "PAX"},    {0xfd3df9, "ALANDI"},
    {0xfd4e23, "ALANDI"}, {0xfd3f6f, "TAMIRO"}, {0xfd4f99, "TAMIRO"}, {0xfd510f, "ZEBB"},
    {0xfd5285, "HULDA"},  {0xfd53fb, "NOKKE"},
}};

// A linear search by exact address. An unknown record gives a printable placeholder, so log lines
// need no special case.
std::string_view cast_name(uint32_t record) {
  for (const cast_entry& entry : cast_table)
    if (entry.address == record) return entry.name;
  return "???";
}

// These are cast entries 23 to 25, each the only record of its name.
const std::array<uint32_t, 3> extra_records{0xfd510f, 0xfd5285, 0xfd53fb};

// Each row names the two records of one character, such as KESHA in row 1. A character with a
// single record has it twice, so both columns can be compared without a special case.
const std::array<std::array<uint32_t, 2>, 8> look_sources{{
    {0, 0},
    {0xfd33af, 0xfd4843},
    {0xfd3c7b, 0xfd4ca5},
    {0xfd3df9, 0xfd4e23},
    {0xfd510f, 0xfd510f},
    {0xfd5285, 0xfd5285},
    {0xfd53fb, 0xfd53fb},
    {0xfd369b, 0xfd369b},
}};

// Each spot is an address and a size in bytes. The third has size 4 because its column in
// look_rows holds 0x1d1a8f, which does not fit in two bytes.
const std::array<rom_spot, 10> look_spots{{
    {0xfd2ee7, 2},
    {0xfd2ebb, 2},
    {0xfd2a73, 4},
    {0xfd2a93, 2},
    {0xfd2ab3, 2},
    {0xfd2ad3, 2},
    {0xfd2b60, 1},
    {0xfd2b5b, 1},
    {0xfda944, 1},
    {0xfda93f, 1},
}};

// Here -1 marks a spot for which the look has no value, and the real values are all positive. The
// first two columns are the low 16 bits of the look's source records: 0xfd33af gives 0x33af.
const std::array<std::array<int32_t, 10>, 8> look_rows{{
    {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {0x33af, 0x4843, 0x1d1a8f, 0x0b37, 0x14f7, 0xd773, 0x19, 0x19, 0x19, 0x19},
    {0x3c7b, 0x4ca5, -1, 0x09ff, 0x11eb, 0xc95b, 0x19, 0x19, 0x19, 0x19},
    {0x3df9, 0x4e23, -1, -1, -1, 0xb437, -1, -1, -1, -1},
    {0x510f, 0x510f, -1, -1, -1, -1, 0x19, 0x19, 0x19, 0x19},
    {0x5285, 0x5285, -1, -1, -1, -1, 0x19, 0x19, 0x19, 0x19},
    {0x53fb, 0x53fb, -1, -1, -1, -1, 0x19, 0x19, 0x19, 0x19},
    {0x369b, 0x369b, -1, -1, -1, -1, 0x19, 0x19, 0x19, 0x19},
}};

namespace {

// One look-adjustment row from its three floats' bits, its word and its half.
constexpr std::array<uint8_t, look_adjustment_bytes> adjustment(uint32_t a, uint32_t b, uint32_t c,
                                                                uint32_t word, uint16_t half) {
  // The values are laid out low byte first, so 0x3f800000 (1.0) becomes 00 00 80 3f. The last
  // index written is 17, so a row needs at least 18 bytes.
  std::array<uint8_t, look_adjustment_bytes> row{};
  const std::array<uint32_t, 4> words{a, b, c, word};
  for (size_t w = 0; w < 4; ++w)
    for (size_t n = 0; n < 4; ++n) row[4 * w + n] = static_cast<uint8_t>(words[w] >> (8 * n));
  row[16] = static_cast<uint8_t>(half);
  row[17] = static_cast<uint8_t>(half >> 8);
  return row;
}

}  // namespace

// Row 0 is never written.
const std::array<std::array<uint8_t, look_adjustment_bytes>, 8> look_adjustments{{
    {},
    adjustment(0xbce56042, 0xbd99999a, 0x3f800000, 0x7d0043f8, 0xa403),
    adjustment(0xbc9ba5e3, 0xbdd2f1aa, 0x3f800000, 0x7d0043f8, 0xa403),
    adjustment(0xbccccccd, 0xbdcccccd, 0x3f666666, 0x7d0043f8, 0xa403),
    adjustment(0xbb449ba6, 0xbdae147b, 0x3f733333, 0x7d0043f8, 0xa403),
    adjustment(0xbb449ba6, 0xbdae147b, 0x3f733333, 0x7d0043f8, 0xa403),
    adjustment(0xbc9374bc, 0xbdcbc6a8, 0x3f733333, 0x7d0043f8, 0xa403),
    adjustment(0xbccccccd, 0xbda3d70a, 0x3f6147ae, 0x7d003c28, 0xa6f0),
}};

// An entry's position is also its place in the owners array that make_fighter_copy_word fills.
// That function skips the last entry because its flag is 1, although it shares index 8 with the
// one before.
const std::array<owner_table, 6> owner_tables{{
    {0xfe9d24, 11, 0x94, 0},
    {0xfe9da3, 2, 0x82, 0},
    {0xfe9e6b, 2, 0x9e, 0},
    {0xfea423, 2, 0x7f, 0},
    {0xfe9255, 8, 0x81, 0},
    {0xfe94f3, 8, 0x22, 1},
}};

// The list is built on the first call and shared by later ones. In each pair the two values lie
// 0xc apart.
const std::vector<std::vector<uint32_t>>& part_groups() {
  static const std::vector<std::vector<uint32_t>> groups{
      {0x12}, {0x32}, {0x1a, 0x26}, {0x1e, 0x2a}, {0x36, 0x42}, {0x3a, 0x46}, {0x3e, 0x4a}};
  return groups;
}

// The characters of cast entries 21, 13, 0, 8, 15, 4, 11 and 2.
const std::array<std::string_view, 8> regular_characters{"TAMIRO", "GRUND", "TOSK", "BROM",
                                                         "ORIK",   "DALVO", "SELA", "MERIN"};
// Entries 13 and 11; entries 8 and 15.
const std::array<std::string_view, 2> funny_list_a{"GRUND", "SELA"};
const std::array<std::string_view, 2> funny_list_b{"BROM", "ORIK"};
// Entries 6, 17 and 19.
const std::array<std::string_view, 3> extra_characters{"KESHA", "PAX", "ALANDI"};
// Entry 10's name in lower case.
const std::string_view boss_lower_name = "vulkor";

}  // namespace game::pn
