// The racing game's memory as its hooks read it, the poses of the objects
// they add, and the faults they raise on game data they do not expect.

#include "games/qd/game_memory.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <numbers>

#include "base/log/log.h"

namespace game::qd {

// Formats and throws the hooks' faults, logs them, and builds the poses and model records that
// hooks add to the scene. raise_fault throws a game_data_fault, and report_fault turns a caught
// one into a log line keyed by its kind. record_pose composes a pose from a record in RAM through
// turn and move, and placed_model joins a pose to a descriptor in ROM. Both test the pose for
// non-finite numbers, so bad game data ends in a fault rather than in a drawn model.
std::string fault_text(const char* format, ...) {
  char text[160];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

// Only the pointer `kind` is stored in the fault, so it must outlive the throw, as a string
// literal does. Text beyond 159 characters is cut off.
void raise_fault(const char* kind, const char* format, ...) {
  char text[160];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  throw game_data_fault{kind, text};
}

// The message goes through "%s", so a percent sign in it is not read as a format.
void report_fault(const game_data_fault& fault) {
  log_once({"qd", fault.kind}, "%s\n", fault.message.c_str());
}

void raise_rom_fault(uint32_t address) {
  raise_fault("invalid scenery ROM address", "QD draw distance: invalid scenery ROM address %08x",
              address);
}

// An angle of 16384 is a quarter turn and gives 1; -16384 gives -1.
float angle_sin(int32_t angle) {
  return static_cast<float>(std::sin(angle * (2.0 * std::numbers::pi / 65536.0)));
}

float angle_cos(int32_t angle) {
  return static_cast<float>(std::cos(angle * (2.0 * std::numbers::pi / 65536.0)));
}

// From the identity, turn(0, 16384) makes row 0 about (0, -1, 0) and row 1 about (1, 0, 0). `i`
// must be 0 to 2.
void pose::turn(int i, int32_t angle) {
  const float c = angle_cos(angle);
  const float s = angle_sin(angle);
  std::array<float, 3>& first = rows[i];
  std::array<float, 3>& second = rows[(i + 1) % 3];
  for (int k = 0; k < 3; ++k) {
    // Both old values are kept first, since each new one needs both.
    const float a = first[k];
    const float b = second[k];
    first[k] = a * c - b * s;
    second[k] = a * s + b * c;
  }
}

void pose::move(float a, float b, float c) {
  for (int k = 0; k < 3; ++k) translation[k] += a * rows[0][k] + b * rows[1][k] + c * rows[2][k];
}

void pose::scale_rows(float factor) {
  for (auto& row : rows)
    for (float& value : row) value *= factor;
}

bool pose::finite() const {
  for (const auto& row : rows)
    for (float value : row)
      if (!std::isfinite(value)) return false;
  for (float value : translation)
    if (!std::isfinite(value)) return false;
  return true;
}

pose record_pose(const karvex& machine, uint32_t record, int32_t first, int32_t second,
                 int32_t third, float b, float c) {
  pose p;
  p.turn(2, first);
  p.turn(1, second);
  p.turn(0, third);
  for (int k = 0; k < 3; ++k) p.translation[k] = ram_float(machine, record + 0x1e + 4 * k);
  p.translation[1] += b;
  // `b` above ignores the turns, but this step follows the turned row 1, so it must come after
  // them.
  p.move(0.0f, c, 0.0f);
  if (!p.finite()) {
    raise_fault("non-finite pose", "QD draw distance: non-finite pose for record %06x", record);
  }
  return p;
}

game::extra_model placed_model(const karvex& machine, uint32_t descriptor, uint32_t record,
                               const pose& placement, uint32_t part, bool animated) {
  if (!rom_block(machine, descriptor, 12)) raise_rom_fault(descriptor);
  if (!placement.finite()) {
    raise_fault("non-finite pose", "QD draw distance: non-finite pose for record %06x", record);
  }
  // Index 0 counts as no polygon and faults like one past the ROM's end.
  const uint32_t polygon = rom_word(machine, descriptor);
  if (polygon == 0 || polygon >= polygon_words(machine)) {
    if (animated) {
      raise_fault("invalid animated polygon",
                  "QD draw distance: invalid polygon %08x for animated record %06x", polygon,
                  record);
    }
    raise_fault("invalid car polygon", "QD draw distance: invalid car polygon %08x for record %06x",
                polygon, record);
  }
  game::extra_model model;
  model.texture = rom_word(machine, descriptor + 4);
  model.polygon = polygon;
  model.object_number = record;
  for (int row = 0; row < 3; ++row)
    for (int k = 0; k < 3; ++k) model.matrix[3 * row + k] = placement.rows[row][k];
  for (int k = 0; k < 3; ++k) model.matrix[9 + k] = placement.translation[k];
  model.has_matrix = 1;
  model.brightness = 1.0f;
  // Widening before the shift keeps the address's top two bits. Parts 0 to 3 fit in the low two
  // bits: record 0x400d00 with part 1 gives 0x1003401.
  model.anchor = (uint64_t{record} << 2) + part;
  return model;
}

}  // namespace game::qd
