// The replay car panel beside a wide replay picture, in the game's own
// character tiles: the standings, and for the car the replay camera sits in
// its driver's name, lap, speed, car number and rank; and the panel's texts:
// the driver's name of a driver entry and the label of the followed car.

#include <algorithm>
#include <string>
#include <string_view>

#include "games/qd/game_memory.h"
#include "games/qd/paint.h"
#include "machine/karvex.h"

namespace game::qd {

namespace {

constexpr uint32_t name_addresses = 0xfd5aec;  // 13-byte names
constexpr uint32_t name_bytes = 13;
constexpr uint32_t driver_entry_bytes = 16;

// The address of a driver entry's name (entry 0: the player's); none for an
// entry outside its course's table.
std::optional<uint32_t> name_address(const karvex& machine, uint32_t entry) {
  if (entry == 0) return rom_word(machine, name_addresses);
  const uint32_t course = ram_byte(machine, course_address);
  if (course > 2) return std::nullopt;
  const uint32_t table = rom_word(machine, driver_tables + 4 * course);
  // The count byte is read straight from the ROM image below, so the table address has to be
  // proved inside the ROM first.
  if (!rom_block(machine, table, 1)) raise_rom_fault(table);
  const uint32_t count = machine.images().maincpu[table];
  // Entries follow the count byte, 16 bytes each, and the address must be the exact start of one:
  // table + 33 is index 2, table + 34 is refused. Testing entry <= table first keeps the unsigned
  // subtraction from wrapping.
  if (entry <= table || (entry - table - 1) % driver_entry_bytes != 0) return std::nullopt;
  const uint32_t index = (entry - table - 1) / driver_entry_bytes;
  if (index >= count) return std::nullopt;
  // The name pointers run backwards against the entries, and each course starts 7 words further
  // on. With a count of 7, index 2 of course 1 takes word 7 + 7 - 2 = 12. As index stays below
  // count, word 0 remains the player's.
  return rom_word(machine, name_addresses + 4 * (count + 7 * course - index));
}

constexpr uint32_t racers_shown_address = 0x40d826;  // 2..8
constexpr uint32_t race_flags_address = 0x501120;    // bits 17-18: lap and speed shown as 0
constexpr uint32_t laps_address = 0x5011a4;
constexpr uint32_t driver_pictures = 0xfd49a1;  // image address by colour
constexpr uint32_t rank_suffixes = 0xfd42b5;    // image address by position
constexpr uint32_t coloured_models = 0xfcd199;  // body descriptor of colour c at + 32 c
constexpr uint16_t blank = 0x8400;
constexpr uint16_t high_bit = 0x8000;

using panel = std::vector<game::side_panel_item>;

game::side_panel_item block(int32_t column, int32_t row, int32_t width, int32_t height) {
  game::side_panel_item item;
  item.x = column;
  item.y = row;
  item.width = width;
  item.height = height;
  // Cells are stored row by row and start out blank, so callers need to write only the cells they
  // use; number relies on this for its leading places.
  item.tiles.assign(static_cast<size_t>(width) * static_cast<size_t>(height), blank);
  return item;
}

// Text in two-row letters (or one-row letters with `one_row`).
game::side_panel_item text(int32_t column, int32_t row, std::string_view letters,
                           bool one_row = false) {
  const auto width = static_cast<int32_t>(letters.size());
  game::side_panel_item item = block(column, row, width, one_row ? 1 : 2);
  for (int32_t k = 0; k < width; ++k) {
    const auto ch = static_cast<uint8_t>(letters[static_cast<size_t>(k)]);
    if (one_row) {
      item.tiles[k] = static_cast<uint16_t>(ch | high_bit);
    } else {
      // Each letter owns two consecutive codes, the upper half and then the lower. 'L' (0x4c)
      // gives 0x98 + 0x140 = 0x1d8, so 0x81d8 with the high bit, and 0x81d9 goes in the row below.
      item.tiles[k] = static_cast<uint16_t>((2 * ch + 0x140) | high_bit);
      item.tiles[width + k] = static_cast<uint16_t>(item.tiles[k] + 1);
    }
  }
  return item;
}

// Big digit d (2 x 3 cells) at cell column `at` of a block.
void put_digit(game::side_panel_item& item, int32_t at, uint32_t d) {
  for (int32_t k = 0; k < 6; ++k) {
    // Six codes per digit, two to a row: digit 3 starts at 0x8472, and its k = 3 lands in the
    // second row, right column. The item's width is the stride, so several digits can share a
    // block.
    item.tiles[(k / 2) * item.width + at + k % 2] = static_cast<uint16_t>(0x8460 + 6 * d + k);
  }
}

// A number in `digits` big digits, units right and blanks where it has none.
game::side_panel_item number(int32_t column, int32_t row, uint32_t value, int32_t digits) {
  game::side_panel_item item = block(column, row, 2 * digits, 3);
  for (int32_t k = digits - 1; k >= 0; --k) {
    put_digit(item, 2 * k, value % 10);
    value /= 10;
    // Tested after drawing, so 0 still shows one digit. Digits that don't fit are dropped from the
    // left, which is why callers reduce the value first.
    if (value == 0) break;
  }
  return item;
}

// Consecutive codes from `first`, row by row.
game::side_panel_item codes(int32_t column, int32_t row, int32_t width, int32_t height,
                            uint16_t first) {
  game::side_panel_item item = block(column, row, width, height);
  for (size_t k = 0; k < item.tiles.size(); ++k) item.tiles[k] = static_cast<uint16_t>(first + k);
  return item;
}

// The ROM image at `address`: base code, entry size, height, width, entries.
game::side_panel_item rom_image(const karvex& machine, uint32_t address, int32_t column,
                                int32_t row) {
  const uint16_t base = rom_half(machine, address);
  const bool wide = rom_half(machine, address + 2) != 0;
  const auto height = static_cast<int32_t>(rom_word(machine, address + 4));
  const auto width = static_cast<int32_t>(rom_word(machine, address + 8));
  // The size comes from ROM data, so it is checked before it sizes the block. add_car_blocks also
  // depends on the 12 x 3 limit when it copies a picture into its card.
  if (height < 1 || height > 3 || width < 1 || width > 12) {
    raise_fault("replay ROM image", "QD replay: invalid ROM image %06x (%dx%d)", address, width,
                height);
  }
  game::side_panel_item item = block(column, row, width, height);
  for (uint32_t k = 0; k < item.tiles.size(); ++k) {
    // Wide images hold one 16-bit entry per cell. Narrow ones step a single byte per cell and keep
    // the low byte of the half-word read there.
    const uint32_t entry = wide ? rom_half(machine, address + 12 + 2 * k)
                                : (rom_half(machine, address + 12 + k) & 0xff);
    item.tiles[k] = static_cast<uint16_t>(entry + base);
  }
  return item;
}

game::side_panel_item driver_picture(const karvex& machine, uint32_t colour, int32_t column,
                                     int32_t row) {
  // The colour indexes a pointer table without a check here. Both callers make sure it is below 8.
  return rom_image(machine, rom_word(machine, driver_pictures + 4 * colour), column, row);
}

uint32_t racers_shown(const karvex& machine) {
  return ram_byte(machine, racers_shown_address);
}

void add_standings(const karvex& machine, panel& out) {
  const int phase = race_phase(machine);
  const uint32_t n = racers_shown(machine);
  if ((phase != 18 && phase != 20) || n < 2 || n > 8) return;
  struct entry {
    uint32_t position, identity, colour;
  };
  std::vector<entry> entries;
  for (int k = 0; k < car_record_count; ++k) {
    const uint32_t car = car_records_address + car_record_bytes * static_cast<uint32_t>(k);
    if (!(ram_word(machine, car) & 0x80000000u)) continue;
    const entry e{ram_byte(machine, car + 0x1b0) & 7u, ram_byte(machine, car + 4),
                  ram_byte(machine, car + 0xb6)};
    if (car_is_racer(machine, car) && e.position < n && e.colour < 8) entries.push_back(e);
  }
  // The list is drawn only when exactly n racers passed the filter, so a partly filled set of
  // records shows no standings rather than a list with gaps.
  if (entries.size() != n) return;
  // std::sort does not keep equal elements in order, so identity settles ties and two cars with
  // the same position don't swap places between frames.
  std::sort(entries.begin(), entries.end(), [](const entry& a, const entry& b) {
    return a.position != b.position ? a.position < b.position : a.identity < b.identity;
  });
  const auto rows = static_cast<int32_t>(n);
  out.push_back(codes(4, 43 - 3 * rows, 8, 2, 0x8f00));
  for (int32_t k = 0; k < rows; ++k) {
    // The list is anchored at the bottom: the last entry is at row 43 whatever the count. With 2
    // racers the entries are at rows 40 and 43 and the heading at 37; with 8 they start at row 22.
    const int32_t row = 46 - 3 * rows + 3 * k;
    out.push_back(codes(1, row, 2, 3, static_cast<uint16_t>(0x86e6 + 6 * k)));
    out.push_back(driver_picture(machine, entries[static_cast<size_t>(k)].colour, 4, row));
  }
}

// The colour the panel shows a car in.
uint32_t panel_colour(const karvex& machine, uint32_t car, bool player) {
  const uint32_t standalone = ram_byte(machine, colour_byte_address);
  // The standalone colour counts only for the player's car, with the lock byte 0, and while the
  // car's word at + 0x18 is the model word of that colour; colour 3 is compared with the word at
  // coloured_models + 96. Otherwise the record's own colour is used.
  if (player && ram_byte(machine, colour_lock_address) == 0 && standalone >= 1 && standalone <= 7 &&
      ram_word(machine, car + 0x18) == rom_word(machine, coloured_models + 32 * standalone)) {
    return standalone;
  }
  const uint32_t colour = ram_byte(machine, car + 0xb6);
  if (colour >= 8) {
    raise_fault("replay panel colour", "QD replay car panel: invalid color %u for car %06x", colour,
                car);
  }
  return colour;
}

void add_car_blocks(const karvex& machine, uint32_t car, bool player, panel& out) {
  const bool zeroed = (ram_word(machine, race_flags_address) >> 17) & 3;
  uint32_t lap = 0;
  if (!zeroed) {
    // The lap byte is signed, and negative values count as 0. One is then added while it is below
    // the lap total: with 4 laps, 0 shows as 1 and 3 as 4, while 4 stays 4.
    lap = static_cast<uint32_t>(
        std::max<int32_t>(0, static_cast<int8_t>(ram_byte(machine, car + 0x70))));
    if (lap < ram_byte(machine, laps_address)) ++lap;
  }
  out.push_back(text(44, 41, "LAP"));
  out.push_back(number(52, 40, lap % 100, 2));
  const uint32_t speed = zeroed ? 0 : ram_half(machine, car + 0x14);
  out.push_back(text(44, 44, "SPEED "));
  out.push_back(number(50, 43, speed % 1000, 3));
  game::side_panel_item unit = block(56, 43, 4, 3);
  for (int32_t r = 0; r < 3; ++r) {
    for (int32_t c = 0; c < 4; ++c) {
      // Two groups of 2 x 3 codes side by side, each advancing by 2 per row: row 1, column 3 is
      // 0x8658 + 2 + 1 = 0x865b.
      unit.tiles[4 * r + c] = static_cast<uint16_t>((c < 2 ? 0x8652 : 0x8658) + 2 * r + c % 2);
    }
  }
  out.push_back(unit);
  // Other cars get lap and speed only; the picture, car number and rank are for the player and the
  // racers.
  if (!player && !car_is_racer(machine, car)) return;

  const uint32_t colour = panel_colour(machine, car, player);
  game::side_panel_item card = block(44, 31, 12, 3);
  for (int32_t r = 0; r < 3; ++r)
    for (int32_t c = 0; c < 12; ++c)
      card.tiles[12 * r + c] = static_cast<uint16_t>(0x8400 + 2 * r + c % 2);
  // The picture is laid over the filled card from its top left corner, so a smaller picture leaves
  // the pattern showing around it. The two have different strides, 12 and the picture's width.
  const game::side_panel_item picture = driver_picture(machine, colour, 44, 31);
  for (int32_t r = 0; r < picture.height; ++r)
    for (int32_t c = 0; c < picture.width; ++c)
      card.tiles[12 * r + c] = picture.tiles[picture.width * r + c];
  out.push_back(card);
  out.push_back(text(44, 35, "CAR N"));
  game::side_panel_item mark = block(49, 36, 2, 1);
  // The same codes that one-row text gives for 'o' and '.'.
  mark.tiles = {0x806f, 0x802e};
  out.push_back(mark);
  out.push_back(number(54, 34, colour + 1, 1));

  const uint32_t p = ram_byte(machine, car + 0x1b0) & 7;
  // The stored position counts from 0 and must be below the number of racers. Raising it to at
  // least 1 also hides the rank of a lone car: with 1 racer, position 0 shows nothing; with 2,
  // positions 0 and 1 show.
  if (std::max(p, 1u) < racers_shown(machine)) {
    out.push_back(text(44, 38, "RANK"));
    out.push_back(number(54, 37, p + 1, 1));
    out.push_back(rom_image(machine, rom_word(machine, rank_suffixes + 4 * p), 56, 38));
  }
}

// The name blocks and the car blocks of the car the replay camera sits in.
void add_followed_car(karvex& machine, panel& out) {
  const auto& o = machine.compositor().replay_override;
  if (!o.valid || !machine.compositor().replay_camera_set) return;
  const std::optional<int> view = replay_view_index(machine);
  if (!view || (*view != 4 && *view != 5)) return;
  // Car 0 stands for the player's car. Any other car must be among the captured replay cars, or
  // nothing is added.
  if (o.car != 0) {
    const std::vector<uint32_t> cars = machine.replay_camera_cars();
    if (std::find(cars.begin(), cars.end(), o.car) == cars.end()) return;
  }
  const uint32_t player = ram_word(machine, player_car_address);
  const uint32_t car = o.car == 0 ? player : o.car;
  // Entry 0 makes name_address return the player's name; only view 5 looks up a driver entry.
  uint32_t entry = 0;
  if (*view == 5) {
    if (!machine.find_replay_car(car)) return;
    entry = computer_driver_entry(machine, car);
  }
  const std::optional<uint32_t> name = name_address(machine, entry);
  if (!name) return;
  out.push_back(text(7, 9, "FROM", true));
  game::side_panel_item letters = block(4, 11, name_bytes, 2);
  for (uint32_t k = 0; k < name_bytes; ++k) {
    const uint8_t b = machine.read8((*name + k) & 0xffffff);
    letters.tiles[k] = static_cast<uint16_t>((2 * b + 0x4140) | high_bit);
    letters.tiles[name_bytes + k] = static_cast<uint16_t>(letters.tiles[k] + 1);
  }
  out.push_back(letters);
  // The name is already in the panel here, so a car without a record index still shows its name
  // but no car blocks.
  if (car_index(car) < 0) return;
  add_car_blocks(machine, car, car == player, out);
}

}  // namespace

std::vector<game::side_panel_item> side_panel(karvex& machine) {
  panel out;
  // Both parts share one try, so a fault in either empties the whole panel instead of leaving half
  // of it on screen.
  try {
    add_followed_car(machine, out);
    add_standings(machine, out);
  } catch (const game_data_fault& fault) {
    report_fault(fault);
    out.clear();
  }
  return out;
}

std::string driver_name_text(karvex& machine, unsigned entry) {
  std::optional<uint32_t> address;
  try {
    address = name_address(machine, entry);
  } catch (const game_data_fault& fault) {
    report_fault(fault);
  }
  // A reported fault and an entry without a name both end here with an empty text.
  if (!address) return {};
  std::string name;
  for (uint32_t n = 0; n < name_bytes; ++n)
    name.push_back(static_cast<char>(machine.read8((*address + n) & 0xffffff)));
  const size_t first = name.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  // Trims the blanks at both ends of the fixed 13 bytes: with two leading blanks and the last
  // letter at index 4, the length is 4 - 2 + 1 = 3. A name of blanks alone has already returned
  // empty.
  return name.substr(first, name.find_last_not_of(' ') - first + 1);
}

std::string selected_car_text(const karvex& machine) {
  const auto& o = machine.compositor().replay_override;
  if (!o.valid) return "Recorded car";
  const bool placed = machine.compositor().replay_camera_set;
  if (o.car == 0) return placed ? "Player car" : "Player car unavailable";
  const int index = car_index(o.car);
  if (index < 0) return "Selected car unavailable";
  const std::vector<uint32_t> cars = machine.replay_camera_cars();
  const bool captured = std::find(cars.begin(), cars.end(), o.car) != cars.end();
  // Records count from 0 and the label from 1. The car keeps its number when the camera is not
  // placed or the car was not captured, and is then marked unavailable.
  return "Car " + std::to_string(index + 1) + (placed && captured ? "" : " unavailable");
}

}  // namespace game::qd
