// Draw distance and level of detail: the watch of the game's scenery list,
// the extra-scenery pass at the game's scenery routine (the cells, rival
// cars and trackside objects the game leaves out), the polygon-budget and
// level-of-detail read filters, and the skip flag that keeps the game's own
// trackside objects from being drawn twice.

#include <algorithm>
#include <array>

#include "games/qd/game_memory.h"
#include "games/qd/qd.h"

namespace game::qd {
namespace {

constexpr uint32_t scenery_list_pc = 0xff7dc5;
// Return address that marks a draw call as coming from the scenery routine. It starts the extra
// pass in annotate_list_word and picks out the routine's own budget read in budget_filter.
constexpr uint32_t scenery_routine_return = 0xff846f;
// Return addresses of the calls that draw a car; at these, register 19 holds the address of the
// car's record.
constexpr std::array<uint32_t, 4> car_draw_returns = {0xfefc3c, 0xfefca4, 0xfefce6, 0xfefd18};
constexpr int max_listed_cells = 25;
// Bounds walk_cell, so a list without a terminator ends in a fault and not in an endless walk.
constexpr uint32_t max_list_entries = 4096;
constexpr uint32_t shadow_descriptor = 0x2e06a0;
constexpr uint32_t wheel_descriptors = 0xff13b9;
constexpr uint32_t cow_descriptors = 0xfd9503;

// Values of the word at offset 10 of a trackside record, which tells the kinds of object apart.
// add_trackside and draw_object must agree on these four, or an object would be drawn twice or not
// at all.
constexpr uint32_t plain_trackside = 0xffacf0;
constexpr uint32_t raised_trackside = 0xffcc7d;
constexpr uint32_t two_part_trackside = 0xffd2d8;
constexpr uint32_t cows_trackside = 0xffc380;

// Budget reads (by return address) that get no limit whenever they are filtered.
constexpr std::array<uint32_t, 28> unlimited_returns = {
    0xffd72b, 0xffacb3, 0xffb607, 0xffd809, 0xffd85a, 0xffd9e8, 0xffda21,
    0xffda67, 0xffdb49, 0xffdb9a, 0xffdbd5, 0xffb254, 0xffb81c, 0xffb859,
    0xffc235, 0xffc251, 0xffab97, 0xffb72c, 0xffddd4, 0xffddeb, 0xffde6e,
    0xffdedc, 0xffdf42, 0xffd19c, 0xffc0a1, 0xffd5d3, 0xffd603, 0xffcec9};

template <size_t n>
bool listed(const std::array<uint32_t, n>& values, uint32_t value) {
  return std::find(values.begin(), values.end(), value) != values.end();
}

// The rear view asks for the far scenery too, unless the free camera is on.
bool rear_view_held(const karvex& machine) {
  return machine.look_back() && !machine.free_camera_on();
}

// One cell's entry list: calls `entry(polygon, texture, count)` for each
// entry before the terminator.
template <typename Entry>
void walk_cell(const karvex& machine, uint32_t table, uint32_t cell, Entry entry) {
  const uint32_t list = rom_word(machine, table + 4 * cell);
  // Both zero and all ones stand for a cell without a list, which is no fault.
  if (list == 0 || list == 0xffffffff) return;
  for (uint32_t n = 0; n < max_list_entries; ++n) {
    const uint32_t at = list + 12 * n;
    // Only the first word is checked before the terminator test, because a terminator may be the
    // last readable word with no texture or count after it.
    if (!rom_block(machine, at, 4)) raise_rom_fault(at);
    const uint32_t polygon = rom_word_unchecked(machine, at);
    if (polygon == 0) return;
    // Reports the first word that can't be read: if the texture word at +4 is readable, the
    // missing one is the count at +8.
    if (!rom_block(machine, at, 12))
      raise_rom_fault(rom_block(machine, at + 4, 4) ? at + 8 : at + 4);
    if (polygon >= polygon_words(machine)) {
      raise_fault("invalid scenery polygon",
                  "QD draw distance: invalid scenery polygon %08x in cell %d", polygon,
                  static_cast<int>(cell));
    }
    entry(polygon, rom_word_unchecked(machine, at + 4), rom_word_unchecked(machine, at + 8));
  }
  raise_fault("unterminated scenery cell", "QD draw distance: unterminated scenery cell %d",
              static_cast<int>(cell));
}

// Adds the rival cars the game left out. A record passes if it is in use, isn't the player's, lies
// in a near cell (or anywhere with extended distance) and wasn't drawn by the game. Each car gives
// one model with level of detail on, three with it off.
void add_rival_cars(const karvex& machine, const gameplay_state& state,
                    std::vector<game::extra_model>& out) {
  const uint32_t player = ram_word(machine, player_car_address);
  for (int n = 0; n < car_record_count; ++n) {
    const uint32_t car = car_records_address + car_record_bytes * n;
    // The top bit of the first word marks a record in use, hence the signed test.
    if (static_cast<int32_t>(ram_word(machine, car)) >= 0 || car == player) continue;
    const uint32_t cell = ram_half(machine, car + 0x34);
    if (cell >= course_cells) {
      raise_fault("invalid car cell", "QD draw distance: invalid car cell %u for record %06x", cell,
                  car);
    }
    if (!state.near_cells[cell] && !state.extended_draw_distance) continue;
    if (state.drawn_cars[n]) continue;
    // With no car draw noted at all, drawn_cars says nothing about what the game did, so the
    // game's draw mask decides and cars in masked cells are skipped.
    if (!state.any_drawn_car && mask_bit(machine, draw_mask_address, cell)) continue;
    const int32_t yaw = angle_at(machine, car + 0x4e) + angle_at(machine, car + 0x6e);
    const int32_t pitch = angle_at(machine, car + 0x4c);
    const int32_t roll = angle_at(machine, car + 0x50);
    const float height = ram_float(machine, car + 0x52);
    const pose body = record_pose(machine, car, yaw, pitch, roll, height);
    // With level of detail on, the single model at 0xa8 stands for the whole car; otherwise the
    // shadow, the body at 0xac and the wheels are placed separately.
    if (state.lod) {
      out.push_back(placed_model(machine, ram_word(machine, car + 0xa8), car, body, 0, false));
      continue;
    }
    pose shadow = record_pose(machine, car, yaw, angle_at(machine, car + 0x2a),
                              angle_at(machine, car + 0x2e));
    // The shadow narrows as the body tilts: a roll whose cosine is 0.5 halves row 0, and pitch
    // does the same to row 2. A level car leaves both unchanged.
    for (float& value : shadow.rows[0]) value *= angle_cos(roll);
    for (float& value : shadow.rows[2]) value *= angle_cos(pitch);
    out.push_back(placed_model(machine, shadow_descriptor, car, shadow, 1, false));
    out.push_back(placed_model(machine, ram_word(machine, car + 0xac), car, body, 0, false));
    // Drops the lowest bit and keeps three, giving one of eight wheel models: 0x13 becomes 9, then
    // 1.
    const uint32_t wheel = (ram_half(machine, car + 0xb4) >> 1) & 7;
    const pose wheels = record_pose(machine, car, yaw, pitch, roll, height, -0.15f);
    out.push_back(placed_model(machine, rom_word(machine, wheel_descriptors + 4 * wheel), car,
                               wheels, 2, false));
  }
}

// Places one to three cows from a single record, all with the same model. A lone cow stands on the
// record's own position; two or three stand 2 units away from it.
void add_cows(const karvex& machine, uint32_t record, std::vector<game::extra_model>& out) {
  const int count = ram_byte(machine, record + 90);
  // The spread table below has three angles, so a larger count must stop here.
  if (count > 3) {
    raise_fault("invalid cow count", "QD draw distance: invalid cow count %d for record %06x",
                count, record);
  }
  if (count == 0) return;
  const uint32_t descriptor =
      rom_word(machine, cow_descriptors + 4 * (ram_half(machine, record + 74) & 15));
  const int32_t heading = angle_at(machine, record + 44);
  const pose base =
      record_pose(machine, record, heading + 0x8000, angle_at(machine, record + 42), 0);
  // Angles a third of a 16-bit turn apart, 0x5554 or 0x5556 between neighbours. Three cows form a
  // triangle; two use only the first two angles.
  constexpr std::array<int32_t, 3> spread = {0xd556, 0x2aaa, 0x8000};
  for (int n = 0; n < count; ++n) {
    pose cow = base;
    if (count > 1) {
      cow.translation[0] += 2.0f * angle_sin(-heading - spread[n]);
      cow.translation[2] += 2.0f * angle_cos(-heading - spread[n]);
    }
    // Only the last cow of the group is scaled; the others keep full size.
    if (n == count - 1) {
      // Byte minus one, wrapping, so 0 stands for the largest size: 0 gives 255 and a factor of
      // 331.5 / 331.5 = 1, while 1 gives 0 and 76.5 / 331.5, about 0.23.
      const int size = (ram_byte(machine, record + 91) + 255) % 256;
      const float factor = (static_cast<float>(size) + 76.5f) / 331.5f;
      for (auto& row : cow.rows)
        for (float& value : row) value *= factor;
    }
    out.push_back(placed_model(machine, descriptor, record, cow, static_cast<uint32_t>(n), false));
  }
}

// Adds trackside objects by type. Raised and two-part objects are considered at either distance
// setting, plain ones and cows only with extended distance; other types are left to the game.
void add_trackside(const karvex& machine, const gameplay_state& state,
                   std::vector<game::extra_model>& out) {
  const uint32_t end = ram_word(machine, trackside_end_address);
  if (end == 0) return;
  // The end must lie inside the record array and on a record boundary, because the loop steps by
  // whole records and would otherwise read a partial one or run past the array.
  if (end < trackside_records_address || end > trackside_records_limit ||
      end % trackside_record_bytes != 0) {
    raise_fault("invalid scenery records end", "QD draw distance: invalid scenery records end %06x",
                end);
  }
  const bool extended = state.extended_draw_distance != 0;
  for (uint32_t record = trackside_records_address; record < end;
       record += trackside_record_bytes) {
    if (static_cast<int32_t>(ram_word(machine, record)) >= 0) continue;
    const uint32_t type = ram_word(machine, record + 10);
    const bool always = type == raised_trackside || type == two_part_trackside;
    const bool far_only = type == cows_trackside || type == plain_trackside;
    if (!always && !(far_only && extended)) continue;
    const uint32_t cell = ram_half(machine, record + 52);
    if (cell >= course_cells) {
      raise_fault("invalid trackside object cell",
                  "QD draw distance: invalid trackside object cell %u", cell);
    }
    // At normal distance only near cells outside the game's draw mask are filled in. With extended
    // distance neither test applies, because draw_object hides the game's own copies and this pass
    // must draw them all.
    if (!extended && (!state.near_cells[cell] || mask_bit(machine, draw_mask_address, cell)))
      continue;
    const int32_t first = angle_at(machine, record + 44);
    const int32_t second = angle_at(machine, record + 42);
    const int32_t third = angle_at(machine, record + 46);
    switch (type) {
      case plain_trackside:
        out.push_back(placed_model(machine, ram_word(machine, record + 24), record,
                                   record_pose(machine, record, 0, third, 0), 0, false));
        break;
      case raised_trackside:
        out.push_back(placed_model(
            machine, ram_word(machine, record + 76), record,
            record_pose(machine, record, first, second, third, ram_float(machine, record + 94),
                        ram_float(machine, record + 103)),
            0, false));
        break;
      case two_part_trackside: {
        const pose a = record_pose(machine, record, first, 0, 0);
        pose b = record_pose(machine, record, first, 0, third);
        const float lift = ram_float(machine, record + 76);
        // Shifts the second part by lift along the first part's row 1 and by -0.2 along its row 2,
        // so the offset turns with the object but ignores the third angle. With unrotated rows and
        // a lift of 1.5, the shift is (0, 1.5, -0.2).
        for (int k = 0; k < 3; ++k) b.translation[k] += lift * a.rows[1][k] - 0.2f * a.rows[2][k];
        // The lift comes straight from RAM and is added after record_pose has built the pose, so
        // the sum needs its own check.
        if (!b.finite()) {
          raise_fault("non-finite pose", "QD draw distance: non-finite pose for record %06x",
                      record);
        }
        out.push_back(placed_model(machine, ram_word(machine, record + 68), record, a, 1, false));
        out.push_back(placed_model(machine, ram_word(machine, record + 24), record, b, 2, false));
        break;
      }
      // Only cows can arrive here, since the type filter above dropped everything else.
      default:
        add_cows(machine, record, out);
        break;
    }
  }
}

// The pass proper, once its entry conditions hold; a fault leaves `out` to be dropped.
void extra_scenery(const karvex& machine, const gameplay_state& state,
                   std::vector<game::extra_model>& out) {
  const uint32_t table = ram_word(machine, scenery_table_address);
  if (!rom_block(machine, table, 4 * course_cells)) raise_rom_fault(table);
  // The cells the game draws itself, counting their polygons as it does (the
  // words add wrapping; the budget compares signed).
  std::bitset<course_cells> drawn;
  uint32_t counter = ram_word(machine, polygons_counted_address);
  const int32_t budget = static_cast<int32_t>(ram_word(machine, polygon_budget_address));
  const int count = ram_byte(machine, scenery_count_address);
  if (count > max_listed_cells) {
    raise_fault("invalid scenery count", "QD draw distance: invalid scenery count %d", count);
  }
  for (int n = 0; n < count; ++n) {
    const uint32_t cell = ram_byte(machine, scenery_count_address + 1 + n);
    // The test runs before the cell's own polygons are added, so the cell that crosses the budget
    // is still drawn, and the first cell is drawn whatever the count. From a counter of 0 with a
    // budget of 1000, cells of 600, 600 and 100 polygons draw the first two and skip the third.
    if (state.lod && n > 0 && static_cast<int32_t>(counter) > budget) continue;
    drawn[cell] = true;
    walk_cell(machine, table, cell,
              [&](uint32_t, uint32_t, uint32_t polygons) { counter += polygons; });
  }

  // Register 22 holds the cell from which distances are measured; the near cells were taken around
  // register 21 in on_scenery_list.
  const uint32_t anchor = reg(machine, 22);
  if (anchor >= course_cells) {
    raise_fault("invalid anchor cell", "QD draw distance: invalid anchor cell %d",
                static_cast<int32_t>(anchor));
  }
  // Nearest first, ties by cell number: distance in the high bits of a key.
  std::array<uint32_t, course_cells> order;
  const int anchor_row = static_cast<int>(anchor / 16),
            anchor_column = static_cast<int>(anchor % 16);
  for (uint32_t cell = 0; cell < course_cells; ++cell) {
    const int dr = static_cast<int>(cell / 16) - anchor_row;
    const int dc = static_cast<int>(cell % 16) - anchor_column;
    // The shift leaves the low byte for the cell number, which the loop below takes back with &
    // 0xff. From anchor 0x22, cell 0x33 is one row and one column away, so its key is 2 << 8 |
    // 0x33 = 0x233.
    order[cell] = static_cast<uint32_t>(dr * dr + dc * dc) << 8 | cell;
  }
  std::sort(order.begin(), order.end());
  // The records are large and a far pass makes thousands: the cells' entries
  // are counted first so that the sequence is allocated once.
  std::array<uint8_t, course_cells> extra_cells;
  size_t extra_count = 0;
  size_t entries = 0;
  for (uint32_t key : order) {
    const uint32_t cell = key & 0xff;
    // Skips what the game draws itself, then anything beyond the near block unless extended
    // distance is on.
    if (drawn[cell] || (!state.near_cells[cell] && !state.extended_draw_distance)) continue;
    extra_cells[extra_count++] = static_cast<uint8_t>(cell);
    walk_cell(machine, table, cell, [&](uint32_t, uint32_t, uint32_t) { ++entries; });
  }
  const uint32_t trackside_end = ram_word(machine, trackside_end_address);
  // Used only to size the reservation, so an end outside the array counts as 0 here and
  // add_trackside raises the fault.
  const uint32_t trackside =
      trackside_end > trackside_records_address && trackside_end <= trackside_records_limit
          ? (trackside_end - trackside_records_address) / trackside_record_bytes
          : 0;
  // Three per car for shadow, body and wheels, and three per record for the largest group of cows.
  // Animated scenery isn't counted, so the vector may still grow.
  out.reserve(entries + 3 * car_record_count + 3 * trackside);
  for (size_t n = 0; n < extra_count; ++n) {
    walk_cell(machine, table, extra_cells[n], [&](uint32_t polygon, uint32_t texture, uint32_t) {
      game::extra_model model;
      model.texture = texture;
      model.polygon = polygon;
      model.brightness = 1.0f;
      out.push_back(model);
    });
  }

  // Rival cars are added in these two race phases only; trackside and animated scenery are added
  // in any phase.
  const int phase = race_phase(machine);
  if (phase == 3 || phase == 20) add_rival_cars(machine, state, out);
  add_trackside(machine, state, out);
  add_animated_scenery(machine, state, out);
}

}  // namespace

// Runs when the game reaches scenery_list_pc: checks the list of cells, notes it with the block of
// cells near the camera, and arms the extra pass that annotate_list_word runs later.
void on_scenery_list(karvex& machine, gameplay_state& state, uint16_t lanes) {
  if (!(lanes & 0x00ff) || program_counter(machine) != scenery_list_pc) return;
  try {
    const int count = ram_byte(machine, scenery_count_address);
    if (count > max_listed_cells) {
      raise_fault("invalid scenery count", "QD draw distance: invalid scenery count %d", count);
    }
    std::array<uint8_t, course_cells> listed_cells{};
    for (int n = 0; n < count; ++n) {
      const uint8_t cell = ram_byte(machine, scenery_count_address + 1 + n);
      if (listed_cells[cell]) {
        raise_fault("duplicate scenery cell", "QD draw distance: duplicate scenery cell %d", cell);
      }
      listed_cells[cell] = 1;
    }
    const uint32_t camera = reg(machine, 21);
    if (camera >= course_cells) {
      raise_fault("invalid camera cell", "QD draw distance: invalid camera cell %u", camera);
    }
    // State is written only after the list and the camera cell have passed their checks, so a
    // fault leaves the previous list's values whole.
    state.listed_cells = listed_cells;
    state.near_cells.reset();
    const int row = static_cast<int>(camera / 16), column = static_cast<int>(camera % 16);
    // Two cells each way, cut off at the edges of the 16 by 16 grid. Camera cell 0x10 (row 1,
    // column 0) gives rows 0 to 3 and columns 0 to 2, 12 cells and not 25.
    for (int r = std::max(row - 2, 0); r <= std::min(row + 2, 15); ++r)
      for (int c = std::max(column - 2, 0); c <= std::min(column + 2, 15); ++c)
        state.near_cells[static_cast<size_t>(r * 16 + c)] = true;
    // Armed once per list and cleared by the pass, so the extra scenery goes out at most once for
    // each list.
    state.scenery_pending = 1;
    // The swap keeps the last list's checks for comparison and leaves the older container to be
    // emptied for the new ones.
    std::swap(state.previous_cell_checks, state.cell_checks);
    state.cell_checks.clear();
  } catch (const game_data_fault& fault) {
    report_fault(fault);
  }
}

// Watches the words of the display list: notes which cars the game draws, and at the scenery
// routine's draw call returns the extra models to insert. Other words return an empty vector.
std::vector<game::extra_model> annotate_list_word(karvex& machine, gameplay_state& state,
                                                  uint32_t word) {
  // A zero word clears the car marks, before the program counter test, so this happens whichever
  // code wrote it.
  if (word == 0) {
    state.drawn_cars.fill(0);
    state.any_drawn_car = 0;
  }
  if (program_counter(machine) != draw_routine_pc) return {};
  const uint32_t returning = return_address(machine);
  if (listed(car_draw_returns, returning)) {
    const uint32_t car = reg(machine, 19);
    const int index = car_index(car);
    if (index < 0) {
      report_fault({"invalid drawn car record",
                    fault_text("QD draw distance: invalid drawn car record %06x", car)});
      return {};
    }
    state.drawn_cars[static_cast<size_t>(index)] = 1;
    state.any_drawn_car = 1;
  }
  if (returning != scenery_routine_return || !state.scenery_pending) return {};
  // Returns with the pass still armed, so it can run at a later call for the same list if
  // look-back is pressed by then.
  if (!state.extended_draw_distance && !rear_view_held(machine)) return {};
  // Cleared before the pass, so a fault is reported once and not again at each following draw
  // call.
  state.scenery_pending = 0;
  std::vector<game::extra_model> out;
  try {
    extra_scenery(machine, state, out);
  } catch (const game_data_fault& fault) {
    report_fault(fault);
    // Drops the models made before the fault, so a partial set is never drawn.
    out.clear();
  }
  state.previous_cell_checks.clear();
  return out;
}

// Replaces the polygon budget the game reads. With level of detail off, the three listed reads get
// no limit. With it on, only the two scenery reads can, and only for extended distance or a held
// rear view.
uint32_t budget_filter(const karvex& machine, const gameplay_state& state, uint32_t pc,
                       uint32_t value) {
  const bool scenery_read = pc == 0xff84a2 || pc == 0xff848a;
  if (!state.lod) return scenery_read || pc == 0xff5e33 ? no_limit : value;
  if (!scenery_read || (!state.extended_draw_distance && !rear_view_held(machine))) return value;
  const uint32_t returning = return_address(machine);
  // The scenery routine's own read is unlimited only while the pass is pending; afterwards it sees
  // the game's value again.
  if (returning == scenery_routine_return && pc == 0xff84a2)
    return state.scenery_pending ? no_limit : value;
  return listed(unlimited_returns, returning) ? no_limit : value;
}

uint32_t filter_copro_read(const gameplay_state& state, uint32_t pc, uint32_t value) {
  if (!state.lod && (pc == 0xfefbf5 || pc == 0xff0d3b)) return 0xbf800000;  // -1.0
  return value;
}

game::object_hooks draw_object(const karvex& machine, const gameplay_state& state, uint32_t object,
                               uint32_t size) {
  game::object_hooks hooks;
  // The range test comes before the type is read, so only objects inside the trackside array are
  // looked at as records. An object of size 0 is left alone.
  if (state.extended_draw_distance && size != 0 && object >= trackside_records_address &&
      object < trackside_records_limit) {
    const uint32_t type = ram_word(machine, object + 10);
    if (type == plain_trackside || type == cows_trackside || type == raised_trackside ||
        type == two_part_trackside) {
      hooks.hidden = 1;  // the extra-scenery pass draws it
    }
  }
  return hooks;
}

}  // namespace game::qd
