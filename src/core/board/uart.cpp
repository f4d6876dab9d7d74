// The serial link to the sound board at 0xc40000 (data) and 0xc40002
// (status). A byte takes 5120 board cycles (320 microseconds) each way; level
// 3 is raised when the transmit holding register empties and when a reply
// byte arrives.

#include "core/board/karvex.h"

namespace {

constexpr int32_t byte_cycles = karvex::uart_byte_cycles;

// Bit 7 is set in every status read.
constexpr uint8_t status_base = 0x80;
constexpr uint8_t status_hold_empty = 0x01;
constexpr uint8_t status_rx_ready = 0x02;
constexpr uint8_t status_tx_idle = 0x04;

}  // namespace

// With the shift register empty the byte goes straight into it, and the holding register is free
// again at once, hence the immediate interrupt. Otherwise the byte waits, replacing one already
// waiting.
void karvex::uart_write(uint8_t value) {
  const bool unmasked = (irq_mask & (1u << uart_irq)) == 0;
  if (uart_tx_shift < 0) {
    uart_tx_shift = value;
    uart_tx_hold = -1;
    uart_tx_cycles = byte_cycles;
    if (unmasked) raise_irq(uart_irq);
    return;
  }
  uart_tx_hold = value;
  if (uart_rx_data >= 0 && unmasked) raise_irq(uart_irq);
}

// Reading frees the register for the next reply. Empty is kept as -1 because 0 to 255 are all
// valid bytes; the caller sees 0 for it.
uint8_t karvex::uart_read() {
  const int32_t value = uart_rx_data;
  uart_rx_data = -1;
  return value < 0 ? 0 : static_cast<uint8_t>(value);
}

uint8_t karvex::uart_status() const {
  uint8_t status = status_base;
  if (uart_tx_hold < 0) status |= status_hold_empty;
  if (uart_rx_data >= 0) status |= status_rx_ready;
  // Idle needs both registers empty; a byte still shifting leaves only the hold bit set.
  if (uart_tx_hold < 0 && uart_tx_shift < 0) status |= status_tx_idle;
  return status;
}

void karvex::run_uart(int cycles) {
  run_uart_transmit(cycles);
  run_uart_receive(cycles);
}

void karvex::run_uart_transmit(int cycles) {
  if (uart_tx_shift < 0) return;
  uart_tx_cycles -= cycles;
  if (uart_tx_cycles > 0) return;
  if (sound_board) sound_board->command_queue.push_back(static_cast<uint8_t>(uart_tx_shift));
  if (uart_tx_hold >= 0) {
    uart_tx_shift = uart_tx_hold;
    // Added and not assigned, so overshoot counts towards the next byte: at -20 the wait becomes
    // 5100 cycles.
    uart_tx_cycles += byte_cycles;
    uart_tx_hold = -1;
    if ((irq_mask & (1u << uart_irq)) == 0) raise_irq(uart_irq);
  } else {
    uart_tx_shift = -1;
  }
}

void karvex::run_uart_receive(int cycles) {
  if (uart_rx_cycles > 0) uart_rx_cycles -= cycles;
  // An unread byte holds back the next, which stays queued and is not lost.
  if (uart_rx_data >= 0 || uart_rx_cycles > 0) return;
  uint8_t byte = 0;
  if (uart_replay_hook) {
    const uint16_t supplied = uart_replay_hook(frame_counter, line_counter);
    // A nonzero upper half marks a byte as present: 0x0141 delivers 0x41, 0x0041 nothing.
    if ((supplied & 0xff00) == 0) return;
    byte = static_cast<uint8_t>(supplied);
  } else {
    if (!sound_board || sound_board->reply_queue.empty()) return;
    byte = sound_board->reply_queue.front();
    sound_board->reply_queue.pop_front();
  }
  uart_rx_data = byte;
  if (uart_record_hook) uart_record_hook(frame_counter, line_counter, byte);
  uart_rx_cycles = byte_cycles;
  if ((irq_mask & (1u << uart_irq)) == 0) raise_irq(uart_irq);
}

void karvex::create_sound_board() {
  sound_board = std::make_unique<kxaudio>(images.sndcpu, images.pcm1, images.pcm2);
  if (!images.mpegcpu.empty() && !images.mpeg.empty()) {
    sound_board->attach_mpeg_board(images.mpegcpu, images.mpeg);
  }
  sound_board->reset();
}

void karvex::set_sound_volumes(float first, float second) {
  if (!sound_board) return;
  sound_board->music_gain = first;
  sound_board->effects_gain = second;
}
