// The serial link to the sound board at 0xc40000 (data) and 0xc40002
// (status). A byte takes 5120 board cycles (320 microseconds) each way; level
// 3 is raised when the transmit holding register empties and when a reply
// byte arrives. The peer's queues belong to the sound board; the board moves
// the bytes between them and this device.
#pragma once

#include <cstdint>

#include "board/devices/interrupt_controller.h"

// What a capture keeps of the UART; -1 is an empty register.
struct uart_state {
  int32_t tx_hold = -1;   // the byte the V60 wrote, waiting
  int32_t tx_shift = -1;  // the byte being sent
  int32_t rx_data = -1;   // the reply byte waiting for the V60
  int32_t tx_cycles = 0;  // board cycles until the byte being sent has gone
  int32_t rx_cycles = 0;  // board cycles before the next reply byte may be taken
};

class uart_link : public uart_state {
 public:
  using state = uart_state;
  static constexpr int32_t byte_cycles = 5120;

  // The UART raises its level through the board's controller.
  explicit uart_link(interrupt_controller& interrupts) : interrupts_(interrupts) {}

  void write(uint8_t value);
  // The reply byte, or 0 without one; the register empties.
  uint8_t read();
  uint8_t status() const;
  // Raises level 3 when a reply byte waits or the holding register is empty.
  void check_irq();

  // The transmit side's step: the byte whose sending ended, or -1.
  int run_transmit(int cycles);
  // The receive side's step: true when the V60 has taken the last reply and
  // the next may come now.
  bool run_receive(int cycles);
  // A reply byte came: it waits for the V60 in rx_data, which the caller
  // set; the next may follow a byte's time later.
  void byte_received();

  // Machine reset: all registers empty, both counts 0.
  void reset() { static_cast<state&>(*this) = state{}; }

 private:
  interrupt_controller& interrupts_;
};
