// Interrupt controller at 0xe00000-0xe00003 and the ROM bank register at
// 0xe00004. Levels: 0 the timers, 1 the vertical blank, 3 the serial link; the
// lowest pending level is acknowledged first.

#include "core/board/karvex.h"

namespace {

constexpr uint8_t clear_all_levels = 0x10;
constexpr uint8_t clear_acknowledged_level = 0x20;

}  // namespace

int karvex::acknowledge_irq() {
  for (int level = 0; level < 8; ++level) {
    if (irq_pending & (1u << level)) {
      irq_level = level;
      return level;
    }
  }
  return irq_level & 0xff;
}

void karvex::write_irq_control(uint8_t value) {
  if (value == clear_all_levels) {
    irq_pending = 0;
    cpu.set_irq_line(0);
  } else if (value == clear_acknowledged_level) {
    if (irq_level >= 0 && irq_level < 8) irq_pending &= static_cast<uint8_t>(~(1u << irq_level));
    if (irq_pending == 0) cpu.set_irq_line(0);
  }
}

uint16_t karvex::irq_mask_read() const {
  return irq_mask;
}

void karvex::write_irq_mask(uint8_t value) {
  irq_mask = value;
  check_uart_irq();
}

void karvex::raise_irq(int level) {
  irq_pending |= static_cast<uint8_t>(1u << (level & 7));
  cpu.set_irq_line(1);
}

void karvex::check_uart_irq() {
  if ((uart_rx_data >= 0 || uart_tx_hold < 0) && (irq_mask & (1u << uart_irq)) == 0) {
    raise_irq(uart_irq);
  }
}

void karvex::write_rom_bank(uint16_t data, uint16_t mask) {
  if ((mask & 0x00ff) == 0 || (data & 0xf) != 1) return;
  rom_bank_offset = (0x10u + ((data >> 4) & 7)) << 20;
}
