// Animated scenery and the course-cell masks: the game's routines for its
// animated objects each test one of two 256-bit cell masks at the object's
// cell; the tests are recorded, and the objects the game left out are built
// from their records for the extra-scenery pass. The draw mask also gives
// the car visibility list handed to the board with each display list.

#include <array>
#include <cmath>

#include "games/qd/game_memory.h"
#include "games/qd/qd.h"

namespace game::qd {
namespace {

constexpr uint32_t palm_routine = 0xffdc3e;
constexpr uint32_t swing_routine = 0xffbf6c;
constexpr uint32_t gate_address = 0x501a35;
constexpr uint32_t first_visible_cars = 8;

// The known routines, each with the mask it reads at routine + 15.
constexpr std::array<animated_routine, 14> routines = {{
    {0xffaab5, draw_mask_address},
    {0xffabd1, game_mask_address},
    {0xffb0dc, draw_mask_address},
    {0xffb56f, game_mask_address},
    {0xffb66a, draw_mask_address},
    {0xffb75a, draw_mask_address},
    {0xffdaab, game_mask_address},
    {0xffbf6c, game_mask_address},
    {0xffc1a3, game_mask_address},
    {0xffd0d3, draw_mask_address},
    {0xffd635, game_mask_address},
    {0xffd76b, game_mask_address},
    {0xffd919, game_mask_address},
    {0xffdc3e, draw_mask_address},
}};

// The routines whose objects stand at a fixed place in ROM, shown only while
// the game's gate byte is set.
struct fixed_place {
  uint32_t routine;
  // ROM address of three consecutive floats, x, y and z.
  uint32_t translation;
};
constexpr std::array<fixed_place, 4> fixed_places = {{
    {0xffd635, 0xffd73a},
    {0xffd76b, 0xffd8e3},
    {0xffd919, 0xffda78},
    {0xffdaab, 0xffdbde},
}};

// The signed cast lets a table hold turns both ways: 0xfd00 reads as -768.
int16_t rom_angle(const karvex& machine, uint32_t address) {
  return static_cast<int16_t>(rom_half(machine, address));
}

// Builds one record's objects.
class animated_object {
 public:
  // Remembers how long the output already is, so that palm can light its own models without
  // touching those of earlier records.
  animated_object(const karvex& machine, uint32_t record, uint32_t routine,
                  std::vector<game::extra_model>& out)
      : machine_(machine), record_(record), routine_(routine), out_(out), first_(out.size()) {}

  // Each case rebuilds the parts one routine would have drawn. The default case is the palm, so
  // the routine must have passed find_routine first; an unknown address would be built as a palm.
  void build() {
    const pose base = base_pose();
    // Depending on the routine, this word is a model descriptor itself or the address of a table
    // of descriptors, which table_model and swinging_parts index.
    const uint32_t model = ram_word(machine_, record_ + 24);
    switch (routine_) {
      case 0xffaab5:
      case 0xffabd1:
      case 0xffb56f:
      case 0xffb66a:
      case 0xffd635:
        add(model, 0, base);
        break;
      case 0xffb0dc:
        add(table_model(32), 0, base);
        default_light();
        break;
      case 0xffb75a: {
        add(model, 0, base);
        pose top = base;
        top.move(0.0f, 11.54f, -4.44f);
        top.turn(0, angle_at(machine_, record_ + 46));
        add(0x2e00e0, 1, top);
        break;
      }
      case 0xffc1a3:
        add(0x2e01c0, 0, base);
        add(table_model(32), 1, base);
        break;
      case 0xffd0d3: {
        pose p = base;
        p.turn(1, angle_at(machine_, record_ + 42));
        p.turn(0, angle_at(machine_, record_ + 46));
        // Doubles the model's size where it stands: the translation is kept apart from the rows
        // and is not scaled.
        for (auto& row : p.rows)
          for (float& value : row) value *= 2.0f;
        add(model, 0, p);
        default_light();
        break;
      }
      case 0xffd76b: {
        add(model, 0, base);
        const uint8_t frame = ram_byte(machine_, record_ + 28);
        // The low six bits pick one of 64 angles and bit 6 mirrors it, so the table covers half of
        // the motion. Frame 0x45 reads entry 5, at 0xffd86d, and negates it.
        int32_t angle = rom_angle(machine_, 0xffd863 + 2 * (frame % 64));
        if (frame & 0x40) angle = -angle;
        pose arm = base;
        arm.move(0.0f, 26.5f, 0.0f);
        arm.turn(0, angle);
        add(0x2e0110, 1, arm);
        break;
      }
      case 0xffd919: {
        pose low = base, middle = base, top = base;
        low.move(0.0f, 0.0f, -0.5f);
        add(0x2e0130, 0, low);
        middle.move(0.0f, 44.2f, -1.0f);
        add(0x2e0140, 1, middle);
        top.move(0.0f, 44.2f, 2.0f);
        top.turn(0, angle_at(machine_, record_ + 46));
        add(0x2e0150, 2, top);
        break;
      }
      case 0xffdaab: {
        add(model, 0, base);
        const uint32_t l = ram_half(machine_, record_ + 42);
        const int32_t half = static_cast<int32_t>(l / 2);
        pose p = base;
        p.move(0.0f, 4.0f, -3.02f);
        // Folds the full range of l into a swing there and back: the angle falls from 0x3fff at l
        // = 0 to 0 at 0x7fff, then climbs from 1 at 0x8000 to 0x4000 at 0xffff.
        p.turn(1, (l & 0x8000) ? half - 0x3fff : 0x3fff - half);
        add(0x2e0170, 1, p);
        // Continues from the second part's pose instead of base, so the third part is carried
        // along by that part's turn.
        p.move(0.0f, -0.9f, 11.02f);
        p.turn(2, static_cast<int32_t>(16 * l));
        add(0x2e0180, 2, p);
        break;
      }
      case swing_routine:
        swinging_parts(model);
        break;
      default:
        palm(base);
        break;
    }
  }

 private:
  // The place comes from the record, except for the routines in fixed_places, whose translation is
  // overwritten from ROM while the heading from the record stays.
  pose base_pose() const {
    pose p = record_pose(machine_, record_, angle_at(machine_, record_ + 44), 0, 0);
    for (const fixed_place& place : fixed_places) {
      if (place.routine != routine_) continue;
      for (uint32_t k = 0; k < 3; ++k)
        p.translation[k] = rom_float(machine_, place.translation + 4 * k);
    }
    return p;
  }

  // The descriptor in the record's table for its frame byte (1 the first).
  uint32_t table_model(uint32_t entries) const {
    const uint32_t table = ram_word(machine_, record_ + 24);
    // Frame 1 gives index 0. Adding entries before subtracting 1 keeps the unsigned value from
    // wrapping, so frame 0 gives the last entry, 31 of a table of 32.
    const uint32_t index = (ram_byte(machine_, record_ + 28) + entries - 1) % entries;
    return rom_word(machine_, table + 4 * index);
  }

  // The part number must differ between the models of one record, since they all pass the same
  // record address.
  void add(uint32_t descriptor, uint32_t part, const pose& placement) {
    out_.push_back(placed_model(machine_, descriptor, record_, placement, part, true));
  }

  // Works on the model added last, so it must directly follow an add.
  void default_light() {
    out_.back().light = {0.0f, 0.0f, 1.0f};
    out_.back().has_light = 1;
  }

  // Ten parts around a ring, each placed from ROM tables and the record's heading; the record's
  // own translation is not used.
  void swinging_parts(uint32_t table) {
    const uint8_t frame = ram_byte(machine_, record_ + 28);
    const int32_t heading = angle_at(machine_, record_ + 44);
    for (uint32_t i = 0; i < 10; ++i) {
      pose p;
      // 6553 is a tenth of a 65536-unit turn, rounded down, so the ten parts face evenly round the
      // circle.
      p.turn(2, heading + 6553 * static_cast<int32_t>(i));
      for (uint32_t k = 0; k < 3; ++k)
        p.translation[k] = rom_float(machine_, 0xffc0b6 + 12 * i + 4 * k);
      // Angles are two bytes and parts are 50 bytes apart, so each part runs 25 frames ahead of
      // the one before it: part 1 at frame 0 reads what part 0 reads at frame 25.
      const int32_t swing = rom_angle(machine_, 0xfd9bc3 + 2 * frame + 50 * i);
      p.move(0.0f, -0.00075f * static_cast<float>(swing), rom_float(machine_, 0xffc156 + 4 * i));
      // Both turns are zero at a swing of 768, and the second is twice the first at any other
      // value.
      p.turn(1, swing - 768);
      p.turn(0, 2 * swing - 1536);
      add(rom_word(machine_, table + 4 * i), i, p);
    }
  }

  // Without flag bit 1 the palm is a single model. With it, the trunk may bend and three leaves
  // are added as parts 1 to 3. Either way all its models then get the light of the palm's view
  // record.
  void palm(const pose& base) {
    const uint32_t model = table_model(128);
    const uint8_t flags = ram_byte(machine_, record_ + 54);
    if (!(flags & 2)) {
      add(model, 0, base);
    } else {
      pose trunk = base;
      const uint8_t bend = ram_byte(machine_, record_ + 56);
      if (bend != 0) trunk.turn(1, rom_angle(machine_, 0xfd9061 + 2 * bend));
      add(model, 0, trunk);
      const uint32_t w = ram_byte(machine_, record_ + 55);
      pose start = base;
      start.move(0.0f, 0.0f, 1.5f);
      // The casts are needed because 0x93ff and 0xbc01 do not fit a signed 16-bit value; they
      // become -27649 and -17407.
      constexpr std::array<int16_t, 3> spread = {static_cast<int16_t>(0x93ff), 0x47ff,
                                                 static_cast<int16_t>(0xbc01)};
      for (uint32_t j = 0; j < 3; ++j) {
        pose leaf = start;
        leaf.turn(2, spread[j]);
        // Leaf j reads entry w + 4j of three tables: two of floats, 448 bytes apart, and one of
        // 16-bit angles, hence its steps of 2 and 8 bytes. With w = 1 and j = 2, at is 0xfd9295.
        const uint32_t at = 0xfd9271 + 4 * w + 16 * j;
        leaf.move(0.0f, rom_float(machine_, at - 448), rom_float(machine_, at));
        leaf.turn(1, rom_angle(machine_, 0xfd9429 + 2 * w + 8 * j));
        if (j > 0) {
          for (auto& row : leaf.rows)
            for (float& value : row) value *= 0.75f;
        }
        add(0x2e04e0, j + 1, leaf);
      }
    }
    // The palm's own light, from its view record.
    const uint32_t view = ram_word(machine_, record_ + 14);
    // The upper bound leaves room for the three floats at view + 16, the last of which then ends
    // exactly at 0x540000.
    if (view < 0x500000 || view > 0x53ffe4) {
      raise_fault("invalid palm view", "QD draw distance: invalid palm view %08x for record %06x",
                  view, record_);
    }
    std::array<float, 3> light{};
    for (uint32_t k = 0; k < 3; ++k) light[k] = ram_float(machine_, view + 16 + 4 * k);
    // This is the squared length. It is tested as well as the components because finite values can
    // still overflow when squared, and a zero vector gives no direction.
    const float length = light[0] * light[0] + light[1] * light[1] + light[2] * light[2];
    if (!std::isfinite(light[0]) || !std::isfinite(light[1]) || !std::isfinite(light[2]) ||
        !std::isfinite(length) || length == 0.0f) {
      raise_fault("invalid palm light", "QD draw distance: invalid palm light for record %06x",
                  record_);
    }
    for (size_t n = first_; n < out_.size(); ++n) {
      out_[n].light = light;
      out_[n].has_light = 1;
    }
  }

  const karvex& machine_;
  uint32_t record_;
  uint32_t routine_;
  std::vector<game::extra_model>& out_;
  size_t first_;
};

}  // namespace

// The result points into the constant table, so it stays valid; null means the address is not a
// known routine.
const animated_routine* find_routine(uint32_t address) {
  for (const animated_routine& routine : routines)
    if (routine.address == address) return &routine;
  return nullptr;
}

// Called for a memory read: pc - 15 leads back to the routine's start, and register 25 holds the
// object record. Reads by other code or outside the routine's 32-byte mask are ignored.
void record_cell_check(const karvex& machine, gameplay_state& state, uint32_t pc, uint32_t address,
                       uint32_t value) {
  const animated_routine* routine = find_routine(pc - 15);
  if (routine == nullptr || address < routine->mask || address > routine->mask + 31) return;
  const uint32_t record = reg(machine, 25);
  const uint32_t cell = ram_half(machine, record + 52);
  // Counts just the read of the word that holds the object's own cell. Cell 70 is bit 6 of word 2,
  // so the address must be mask + 8.
  if (cell >= course_cells || address != routine->mask + 4 * (cell / 32)) return;
  if (state.cell_checks.size() >= cell_check_limit) return;
  state.cell_checks.push_back({record, static_cast<uint8_t>((value >> (cell % 32)) & 1)});
}

// Works from the previous set of checks and builds the objects whose mask bit was clear, since the
// game drew the others itself.
void add_animated_scenery(const karvex& machine, const gameplay_state& state,
                          std::vector<game::extra_model>& out) {
  for (const cell_check& check : state.previous_cell_checks) {
    if (check.bit != 0) continue;
    // The routine and the cell are read again from the record, which may have changed since the
    // check was made; a record that no longer holds a known routine is passed over.
    const uint32_t routine = ram_word(machine, check.record + 10);
    if (find_routine(routine) == nullptr) continue;
    const uint32_t cell = ram_half(machine, check.record + 52);
    if (cell >= course_cells) {
      raise_fault("invalid animated scenery cell",
                  "QD draw distance: invalid animated scenery cell %u", cell);
    }
    // Without the extended draw distance, objects are added in near cells only.
    if (!state.near_cells[cell] && !state.extended_draw_distance) continue;
    bool gated = false;
    for (const fixed_place& place : fixed_places) gated |= place.routine == routine;
    if (gated && ram_byte(machine, gate_address) == 0) continue;
    animated_object(machine, check.record, routine, out).build();
  }
}

// Gives a list only when the object is one of the first eight cars and the race phase is 3 or 20;
// otherwise the list is empty.
std::vector<game::visibility_record> object_visibility(const karvex& machine, uint32_t object) {
  const int index = car_index(object);
  if (index < 0 || index >= static_cast<int>(first_visible_cars)) return {};
  const int phase = race_phase(machine);
  if (phase != 3 && phase != 20) return {};
  std::vector<game::visibility_record> out;
  try {
    for (uint32_t n = 0; n < first_visible_cars; ++n) {
      const uint32_t car = car_records_address + car_record_bytes * n;
      // The top bit of a car record's first word marks it as in use; records without it are left
      // out of the list.
      if (static_cast<int32_t>(ram_word(machine, car)) >= 0) continue;
      const uint32_t cell = ram_half(machine, car + 0x34);
      if (cell >= course_cells) {
        raise_fault("invalid visibility cell",
                    "QD car visibility: invalid course cell %u for record %06x", cell, car);
      }
      game::visibility_record entry;
      entry.id = car;
      for (uint32_t k = 0; k < 3; ++k) {
        entry.position[k] = ram_float(machine, car + 0x1e + 4 * k);
        if (!std::isfinite(entry.position[k])) {
          raise_fault("non-finite visibility position",
                      "QD car visibility: non-finite position for record %06x", car);
        }
      }
      // The flag is 1 when the car's cell is missing from the draw mask, and 0 when the mask
      // includes it.
      entry.flag = mask_bit(machine, draw_mask_address, cell) ? 0 : 1;
      out.push_back(entry);
    }
  } catch (const game_data_fault& fault) {
    // A bad record empties the whole list, so the caller does not get a partial one.
    report_fault(fault);
    out.clear();
  }
  return out;
}

}  // namespace game::qd
