// The made fighters' names in the game's ranking: each of the 18 ranking
// records remembers the made name it was entered with, the names follow
// their records as the game reorders them, they are written in large letters
// on the ranking screen, and a host may save them as text and give them back.

#include <algorithm>
#include <cstdio>

#include "games/pn/player_blocks.h"
#include "games/pn/pn.h"
#include "machine/karvex.h"

namespace game::pn {
namespace {

constexpr uint32_t ranking_block = 0x40f800;
// The block is 18 records of 10 bytes, and 0xf800 + 180 = 0xf8b4, which is the size shortest_ram
// demands. Each method that calls read_block tests that size first, because read_block itself does
// not check.
constexpr size_t ranking_offset = 0xf800;
constexpr size_t shortest_ram = 0xf8b4;  // the block and the word after it
constexpr size_t record_bytes = 10;
constexpr size_t ranking_records = 18;
// These six bytes reach up to and include the character byte at offset 5, so two records that
// match this far also name the same character.
constexpr size_t matched_bytes = 6;
constexpr uint32_t character_byte = 5;
constexpr uint8_t made_character = 11;
constexpr size_t longest_name = 10;

// The ranking screen's tiles.
constexpr uint32_t last_row = 61;
constexpr uint16_t first_digit = 0x84e0;
// Large letters and digits take six tiles each, two columns by three rows, numbered left to right
// and then down. 'A' starts at 0x8546 and 'B' at 0x854c.
constexpr uint16_t first_letter = 0x8546;
constexpr uint16_t letters_end = first_letter + 6 * 26;
constexpr uint16_t space = 0x0020;

// Gives the digit whose top left tile this is, or -1. For example, 0x84ec is 12 past the first
// digit, so it is 2.
int digit_of(uint16_t word) {
  if (word < first_digit || (word - first_digit) % 6 != 0) return -1;
  const int d = (word - first_digit) / 6;
  // Letter corners also lie a multiple of six past the first digit; 'A' would come out as 17, so
  // the upper bound keeps letters from being read as digits.
  return d <= 9 ? d : -1;
}
bool is_letter_tile(uint16_t word) {
  return word >= first_letter && word < letters_end;
}
bool is_letter_corner(uint16_t word) {
  return is_letter_tile(word) && (word - first_letter) % 6 == 0;
}

using ranking_block_bytes = std::array<uint8_t, 180>;

ranking_block_bytes read_block(const karvex& board) {
  ranking_block_bytes block{};
  std::copy_n(board.nvram().begin() + ranking_offset, block.size(), block.begin());
  return block;
}

// Compares the first `count` bytes of record i in a with those of record j in b.
bool same_bytes(const ranking_block_bytes& a, size_t i, const ranking_block_bytes& b, size_t j,
                size_t count) {
  return std::equal(a.begin() + static_cast<long>(record_bytes * i),
                    a.begin() + static_cast<long>(record_bytes * i + count),
                    b.begin() + static_cast<long>(record_bytes * j));
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// Compares the ranking in RAM with the copy from the last call, moves the names along with their
// records, then writes them over the ranking screen if its rows are found in tile RAM.
void gameplay_state::update_ranking_names() {
  if (board->nvram().size() < shortest_ram) return;
  const ranking_block_bytes block = read_block(*board);
  // The first call only adopts the block, so records already present do not count as new entries.
  if (!ranking_copied) {
    ranking_copy = block;
    ranking_copied = true;
  }
  if (block != ranking_copy) {
    // The new order is built apart from ranking_names, because the old names are still looked up
    // by their old places until the loop ends.
    std::array<std::string, ranking_records> names;
    bool changed = false;
    for (size_t i = 0; i < ranking_records; ++i) {
      bool found = false;
      // A record whose ten bytes all match an old one takes that one's name, wherever it stood. Of
      // several identical old records the first gives the name.
      for (size_t j = 0; j < ranking_records && !found; ++j)
        if (same_bytes(block, i, ranking_copy, j, record_bytes)) {
          names[i] = ranking_names[j];
          found = true;
        }
      // With no whole match, a record that kept its first six bytes in the same place keeps its
      // name; only its last four bytes have changed.
      if (!found && same_bytes(block, i, ranking_copy, i, matched_bytes)) {
        names[i] = ranking_names[i];
        found = true;
      }
      if (!found) {
        changed = true;
        const uint8_t character = block[record_bytes * i + character_byte];
        // A new record gets its name from the first player whose cast record has the same command
        // set byte as the record's character byte. If neither player fits, the name stays empty.
        for (uint32_t p = 0; p < 2 && names[i].empty(); ++p) {
          const uint32_t d = ram_u32(*board, player_record_word + player_stride * p);
          if (!rom_holds(*board, d, cast_record_bytes) ||
              character != rom_byte(*board, d + field_command_set))
            continue;
          const auto made = fighter_names.find(d);
          const auto look = look_names.find(d);
          // A made name on a host record goes first, then a look name, and last the cast table's
          // name for one of the two look records.
          if (remix_on && (d == first_host || d == second_host) && made != fighter_names.end()) {
            names[i] = made->second;
          } else if (look != look_names.end()) {
            names[i] = look->second;
          } else if (d != 0 && (d == look_records[0] || d == look_records[1])) {
            names[i] = cast_name(d);
          }
        }
      }
      // A named record whose bytes changed counts even if its name did not, since
      // ranking_names_text writes those bytes in front of the name.
      if (names[i] != ranking_names[i] ||
          (!names[i].empty() && !same_bytes(block, i, ranking_copy, i, record_bytes)))
        changed = true;
    }
    if (changed) ++ranking_version;
    ranking_names = std::move(names);
    ranking_copy = block;
  }
  if (std::all_of(ranking_names.begin(), ranking_names.end(),
                  [](const std::string& name) { return name.empty(); }))
    return;

  tile_generator& tiles = board->tiles();
  // A row found at 61 is drawn on rows 61 to 63, so 64 rows must exist.
  if (tiles.tile_ram.size() < row_words * (last_row + 3)) return;
  auto at = [&](uint32_t row, uint32_t column) { return tiles.tile_ram[row_words * row + column]; };
  auto put = [&](uint32_t row, uint32_t column, uint16_t word) {
    if (at(row, column) != word) tiles.write_tile_ram(row_words * row + column, word, 0xffff);
  };
  for (uint32_t r = 0; r <= last_row;) {
    // A ranking row has digit corners in columns 5 and 25. Column 45 is blank or holds a letter
    // corner, also after a name was drawn here, because names start at column 41, 43 or 45.
    const int units = digit_of(at(r, 5));
    const bool ranking_row = units >= 0 && digit_of(at(r, 25)) >= 0 &&
                             (at(r, 45) == space || is_letter_corner(at(r, 45)));
    if (!ranking_row) {
      ++r;
      continue;
    }
    const int tens = digit_of(at(r, 3));
    // A blank tens place reads as -1 and counts as 0; tens 1 and units 2 give rank 12, which is
    // record 11.
    const int rank = 10 * std::max(tens, 0) + units;
    // Letters of a nine or ten letter name are cleared here before the record is checked, since a
    // shorter name starts at column 45 and would leave them standing.
    for (uint32_t row = r; row < r + 3; ++row)
      for (uint32_t column = 41; column <= 44; ++column)
        if (is_letter_tile(at(row, column))) put(row, column, space);
    const size_t record = static_cast<size_t>(rank) - 1;
    // Rank 0 wraps `record` to a huge index, so the range tests must stay ahead of the array
    // accesses.
    if (rank < 1 || rank > static_cast<int>(ranking_records) ||
        ranking_copy[record_bytes * record + character_byte] != made_character ||
        ranking_names[record].empty()) {
      ++r;
      continue;
    }
    const std::string& name = ranking_names[record];
    // Short names start at column 45; longer ones end at column 60.
    const auto n = static_cast<int64_t>(name.size());
    // Eight letters fill columns 45 to 60, nine start at 43 and ten at 41.
    auto column = static_cast<uint32_t>(2 * n < 17 ? 45 : std::max<int64_t>(41, 61 - 2 * n));
    for (char c : name) {
      if (column > 59) break;
      const bool letter = c >= 'A' && c <= 'Z';
      for (uint32_t k = 0; k < 3; ++k) {
        // For 'C' in its middle row this is 0x8546 + 12 + 2 = 0x8554, with 0x8555 to its right.
        // Characters outside A to Z are drawn as blanks.
        const uint16_t left =
            letter ? static_cast<uint16_t>(first_letter + 6 * (c - 'A') + 2 * k) : space;
        put(r + k, column, left);
        put(r + k, column + 1, letter ? static_cast<uint16_t>(left + 1) : space);
      }
      column += 2;
    }
    // Blanking up to column 60 removes the tail of a longer name drawn there before.
    for (uint32_t k = 0; k < 3; ++k)
      for (uint32_t rest = column; rest <= 60; ++rest) put(r + k, rest, space);
    r += 3;
  }
}

// Writes one line per named record: its ten bytes as 20 hex digits, a space, the name and a
// newline.
std::string gameplay_state::ranking_names_text() const {
  if (board->nvram().size() < shortest_ram) return {};
  const ranking_block_bytes block = read_block(*board);
  std::string text;
  for (size_t i = 0; i < ranking_records; ++i) {
    if (ranking_names[i].empty()) continue;
    for (size_t b = 0; b < record_bytes; ++b) {
      char digits[3];
      std::snprintf(digits, sizeof digits, "%02x", block[record_bytes * i + b]);
      text += digits;
    }
    text += ' ';
    text += ranking_names[i];
    text += '\n';
  }
  return text;
}

// Replaces all names by those in the text. Lines that are malformed or match no unnamed record are
// dropped.
void gameplay_state::set_ranking_names_text(std::string_view text) {
  if (board->nvram().size() < shortest_ram) return;
  const ranking_block_bytes block = read_block(*board);
  for (std::string& name : ranking_names) name.clear();

  struct line {
    std::array<uint8_t, record_bytes> bytes;
    std::string name;
  };
  std::vector<line> lines;
  for (size_t start = 0; start < text.size();) {
    const size_t end = std::min(text.find('\n', start), text.size());
    const std::string_view l = text.substr(start, end - start);
    start = end + 1;
    // The shortest valid line is 20 digits, the space at index 20 and one character of name.
    if (l.size() < 22 || l[20] != ' ') continue;
    line read{};
    bool hex = true;
    for (size_t b = 0; b < record_bytes && hex; ++b) {
      const int high = hex_value(l[2 * b]);
      const int low = hex_value(l[2 * b + 1]);
      hex = high >= 0 && low >= 0;
      read.bytes[b] = static_cast<uint8_t>(high << 4 | low);
    }
    if (!hex) continue;
    for (char c : l.substr(21))
      if (((c >= 'A' && c <= 'Z') || c == '?') && read.name.size() < longest_name) read.name += c;
    if (!read.name.empty()) lines.push_back(std::move(read));
  }

  // Names the first still unnamed record that matches, so several lines with identical bytes go to
  // successive records.
  auto place = [&](const line& l, size_t count) {
    for (size_t i = 0; i < ranking_records; ++i)
      if (ranking_names[i].empty() &&
          std::equal(l.bytes.begin(), l.bytes.begin() + static_cast<long>(count),
                     block.begin() + static_cast<long>(record_bytes * i))) {
        ranking_names[i] = l.name;
        return true;
      }
    return false;
  };
  // Whole matches are placed first, so that a line matching only six bytes cannot take a record
  // that another line fits exactly. The pointers stay valid because `lines` no longer grows.
  std::vector<const line*> held;
  for (const line& l : lines)
    if (!place(l, record_bytes)) held.push_back(&l);
  // A name placed this way now stands with record bytes other than those in the given text, so the
  // version moves on.
  for (const line* l : held)
    if (place(*l, matched_bytes)) ++ranking_version;
  // The next update compares against this block; an older copy would make it move the names just
  // placed.
  ranking_copy = block;
  ranking_copied = true;
}

uint32_t ranking_version(karvex& board) {
  const std::shared_ptr<gameplay_state> state = state_of(board);
  return state ? state->ranking_version : 0;
}

std::string ranking_names_text(karvex& board) {
  const std::shared_ptr<gameplay_state> state = state_of(board);
  return state ? state->ranking_names_text() : std::string{};
}

void set_ranking_names_text(karvex& board, std::string_view text) {
  if (const std::shared_ptr<gameplay_state> state = state_of(board))
    state->set_ranking_names_text(text);
}

}  // namespace game::pn
