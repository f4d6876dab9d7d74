/*
 * Models a transmit shifter with a holding register behind it and a single receive register. write
 * fills the shifter first, run_transmit empties it and refills it from the holding register, and
 * run_receive tells the caller when it may store a reply in rx_data and then call byte_received.
 */
#include "board/devices/uart.h"

namespace {

constexpr uint8_t status_base = 0x80;
constexpr uint8_t status_hold_empty = 0x01;
constexpr uint8_t status_rx_ready = 0x02;
constexpr uint8_t status_tx_idle = 0x04;

constexpr int uart_irq = interrupt_controller::uart_irq;

}  // namespace

void uart_link::write(uint8_t value) {
  if (tx_shift < 0) {
    tx_shift = value;
    tx_hold = -1;
    tx_cycles = byte_cycles;
    interrupts_.raise_unless_masked(uart_irq);
    return;
  }
  // A byte still waiting in the holding register is replaced.
  tx_hold = value;
  if (rx_data >= 0) interrupts_.raise_unless_masked(uart_irq);
}

uint8_t uart_link::read() {
  const int32_t value = rx_data;
  rx_data = -1;
  return value < 0 ? 0 : static_cast<uint8_t>(value);
}

uint8_t uart_link::status() const {
  uint8_t status = status_base;
  if (tx_hold < 0) status |= status_hold_empty;
  if (rx_data >= 0) status |= status_rx_ready;
  if (tx_hold < 0 && tx_shift < 0) status |= status_tx_idle;
  return status;
}

void uart_link::check_irq() {
  if (rx_data >= 0 || tx_hold < 0) interrupts_.raise_unless_masked(uart_irq);
}

int uart_link::run_transmit(int cycles) {
  if (tx_shift < 0) return -1;
  tx_cycles -= cycles;
  if (tx_cycles > 0) return -1;
  const int sent = tx_shift;
  if (tx_hold >= 0) {
    tx_shift = tx_hold;
    // Adding rather than assigning carries the overshoot into the next byte: at -100 it gets 5020
    // cycles.
    tx_cycles += byte_cycles;
    tx_hold = -1;
    interrupts_.raise_unless_masked(uart_irq);
  } else {
    tx_shift = -1;
  }
  return sent;
}

bool uart_link::run_receive(int cycles) {
  if (rx_cycles > 0) rx_cycles -= cycles;
  return rx_data < 0 && rx_cycles <= 0;
}

void uart_link::byte_received() {
  rx_cycles = byte_cycles;
  interrupts_.raise_unless_masked(uart_irq);
}
