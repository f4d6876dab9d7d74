// What the remix does for players whose fighter a name pick chooses: their
// buttons are replaced by presses that walk the select cursor to position 0
// and confirm, at fixed moments after each apply. Beside it, the hold bit,
// and the marks beside each player's side of the screen with the blanked
// text areas.

#include "games/pn/player_blocks.h"
#include "games/pn/pn.h"
#include "machine/karvex.h"

namespace game::pn {
namespace {

// Drives the select screen for players with a name pick and paints the screen around them.
// adjust_player_inputs counts frames from applied_frame: it releases all of a picked player's
// buttons, pulses left until the cursor reads 0, then pulses kick in a repeating window.
// auto_confirm_due, fed by the status bytes and name_mode, decides whether that kick may come at
// once or waits. write_player_marks reads the same status, cursor and picks to write tile words.
// The status and cursor readers return 0 when the board's RAM is too small to hold the player
// blocks.
constexpr uint32_t select_cursor = 0x40749c;
constexpr size_t player_ram = 0x7601;  // the steps that read the players' blocks
constexpr uint32_t hold_byte = 0x40e009;
constexpr size_t hold_ram = 0xe009;  // more than this
constexpr uint8_t kick = 1u << 1;
constexpr uint8_t left = 1u << 7;
constexpr int64_t confirm_delay = 140;

// The tile map and the words the marks and the blank areas are made of.
constexpr uint32_t mark_row = 31;
constexpr uint16_t blank = 0x9800;
constexpr uint16_t cleared = 0x0020;

// Both ends are inclusive, so {37, 44, 3, 9} is eight rows of seven columns.
struct area {
  uint32_t first_row, last_row, first_column, last_column;
};
constexpr std::array<area, 2> blank_areas{area{7, 29, 27, 58}, area{6, 33, 3, 33}};
constexpr area cleared_box{37, 44, 3, 9};

// n's place in a cycle of `length` frames, also before the apply's frame.
int64_t cycle(int64_t n, int64_t length) {
  // The remainder takes the sign of n in C++, so length is added back: cycle(-3, 8) gives 5, not
  // -3.
  return ((n % length) + length) % length;
}

}  // namespace

uint8_t gameplay_state::player_status_byte(uint32_t player) const {
  return board->nvram().size() < player_ram ? 0 : player_status(*board, player);
}

uint8_t gameplay_state::player_cursor(uint32_t player) const {
  return board->nvram().size() < player_ram
             ? 0
             : ram_byte(*board, select_cursor + player_status_stride * player);
}

bool gameplay_state::auto_confirm_due(bool flag) const {
  if (!remix_on || !name_box_shown || board->nvram().size() < player_ram) return false;
  const bool first = (player_status_byte(0) & 8) != 0;
  const bool second = (player_status_byte(1) & 8) != 0;
  // With exactly one player present, that player's own pick decides and flag plays no part.
  if (first != second) return name_mode[first ? 0 : 1] != 0;
  // Two present players give false here; the last line is reached only when neither is present.
  if (first) return false;
  return flag && (name_mode[0] != 0 || name_mode[1] != 0);
}

// An index above 1 is refused before the RAM is read, a check the other two readers leave to their
// callers.
bool gameplay_state::player_flag4(uint32_t player) const {
  return player <= 1 && (player_status_byte(player) & 0x10) != 0;
}

void gameplay_state::adjust_player_inputs() {
  if (remix_on && applied_frame >= 0) {
    const int64_t n = static_cast<int64_t>(board->frame_counter()) - applied_frame;
    std::array<uint8_t, 3>& ports = board->io_window().inputs.buttons;
    for (uint32_t p = 0; p < 2; ++p) {
      if (name_mode[p] == 0) continue;
      // A cleared bit is a press, so 0xff releases everything the player really holds before the
      // scripted presses are added.
      ports[1 + p] = 0xff;
      // Left is down for three frames and up for five, which gives separate presses rather than
      // one long hold.
      if (player_cursor(p) != 0 && cycle(n, 8) <= 2) ports[1 + p] &= static_cast<uint8_t>(~left);
    }
    // A present player without a pick confirms at once.
    bool due = auto_confirm_due(false);
    if (!due) {
      if ((player_status_byte(0) & 8) != 0 && name_mode[0] == 0) {
        due = true;
      } else if ((player_status_byte(1) & 8) != 0) {
        due = name_mode[1] == 0;
      }
    }
    // Two present players who both have picks leave due false, so their kicks wait until 140
    // frames after the apply.
    const int64_t delay = due ? 0 : confirm_delay;
    int k = 0;
    for (uint32_t p = 0; p < 2; ++p) {
      if (name_mode[p] == 0) continue;
      const int64_t phase = cycle(n, 40);
      // k counts picked players, not seats: a lone pick on the second side still uses frames 10 to
      // 15 of the 40. With two picks the other one uses 30 to 35, so the two kicks never overlap.
      const bool window = k == 0 ? phase >= 10 && phase < 16 : phase >= 30 && phase < 36;
      if (n >= delay && player_cursor(p) == 0 && window)
        ports[1 + p] &= static_cast<uint8_t>(~kick);
      ++k;
    }
  }
  // This stands outside the remix test, so hold_bit works without an apply; the OR keeps the
  // byte's other bits.
  if (hold_bit && board->nvram().size() > hold_ram)
    write_ram_byte(*board, hold_byte, ram_byte(*board, hold_byte) | 1);
}

void gameplay_state::write_player_marks() {
  tile_generator& tiles = board->tiles();
  // Row 44 is the furthest row touched below, so this one check covers the marks and both kinds of
  // fill.
  if (tiles.tile_ram.size() < row_words * (cleared_box.last_row + 1)) return;
  auto at = [&](uint32_t row, uint32_t column) { return tiles.tile_ram[row_words * row + column]; };
  auto put = [&](uint32_t row, uint32_t column, uint16_t word) {
    if (at(row, column) != word) tiles.write_tile_ram(row_words * row + column, word, 0xffff);
  };
  auto fill = [&](const area& a, uint16_t word) {
    for (uint32_t row = a.first_row; row <= a.last_row; ++row)
      for (uint32_t column = a.first_column; column <= a.last_column; ++column)
        put(row, column, word);
  };

  for (uint32_t p = 0; p < 2; ++p) {
    if ((player_status_byte(p) & 8) == 0) continue;
    const uint32_t other = 1 - p;
    bool blank_area = false;
    if (remix_on && name_mode[p] != 0) {
      // The cleared box is left alone while the other player is present without a pick and has the
      // cursor at 0.
      const bool other_plays_itself = (player_status_byte(other) & 8) != 0 &&
                                      name_mode[other] == 0 && player_cursor(other) == 0;
      if (!other_plays_itself) fill(cleared_box, cleared);
      blank_area = true;
    } else {
      // Without a pick, host_look 3 draws the marks alone and higher values also blank the area;
      // both need the cursor at 0.
      if (host_look <= 2 || player_cursor(p) != 0) continue;
      blank_area = host_look > 3;
    }
    if (blank_area) {
      const area& a = blank_areas[p];
      // Three corners must already hold the blank word, otherwise the area is showing something
      // else and is not overwritten.
      if (at(a.first_row, a.first_column) == blank && at(a.last_row, a.last_column) == blank &&
          at(a.first_row, a.last_column) == blank)
        fill(a, blank);
    }
    for (uint32_t j = 0; j < 3; ++j) {
      if (p == 0) {
        static constexpr std::array<uint16_t, 3> bases{0x9e00, 0x9e14, 0x9e28};
        // The three words repeat across the row, starting at the third: column 9 gives 0x9e02,
        // column 10 gives 0x9e00.
        for (uint32_t c = 9; c <= 19; ++c)
          put(mark_row + j, c, static_cast<uint16_t>(bases[j] + (c - 4) % 3));
      } else {
        static constexpr std::array<uint16_t, 3> bases{0x9fe5, 0x9ffd, 0xa015};
        for (uint32_t c = 41; c <= 52; ++c) {
          // The first six columns use words 15 lower: column 41 gives 0x9fd6 in the top row,
          // column 47 gives 0x9fe5.
          const uint32_t shift = c <= 46 ? 15 : 0;
          put(mark_row + j, c, static_cast<uint16_t>(bases[j] + (c - 41) % 3 - shift));
        }
      }
    }
  }
}

void gameplay_state::write_player_marks_if(bool flag) {
  if (flag && board->nvram().size() > 0x7600) write_player_marks();
}

bool auto_confirm_due(karvex& board, bool flag) {
  const std::shared_ptr<gameplay_state> state = state_of(board);
  return state ? state->auto_confirm_due(flag) : false;
}

}  // namespace game::pn
