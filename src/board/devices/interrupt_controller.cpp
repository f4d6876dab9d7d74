/*
 * Keeps pending levels as bits in step with the V60's IRQ line: raising sets a bit and asserts the
 * line, and a control write drops it once no bit is left.
 */
#include "board/devices/interrupt_controller.h"

namespace {

constexpr uint8_t clear_all_levels = 0x10;
constexpr uint8_t clear_acknowledged_level = 0x20;

}  // namespace

// The pending bit stays set here until write_control clears it; with levels 1 and 3 pending this
// returns 1.
int interrupt_controller::acknowledge() {
  for (int candidate = 0; candidate < 8; ++candidate) {
    if (pending & (1u << candidate)) {
      level = candidate;
      return candidate;
    }
  }
  return level & 0xff;
}

void interrupt_controller::write_control(uint8_t value) {
  if (value == clear_all_levels) {
    pending = 0;
    cpu_.set_irq_line(0);
  } else if (value == clear_acknowledged_level) {
    if (level >= 0 && level < 8) pending &= static_cast<uint8_t>(~(1u << level));
    if (pending == 0) cpu_.set_irq_line(0);
  }
}

void interrupt_controller::raise(int raised) {
  pending |= static_cast<uint8_t>(1u << (raised & 7));
  cpu_.set_irq_line(1);
}
