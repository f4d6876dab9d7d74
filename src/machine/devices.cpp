// The wiring between the board's devices, and between them and the sound
// board: what one device's register does to another, and the bytes the UART
// moves.

#include "machine/address_map.h"
#include "machine/karvex.h"

// The new mask is stored before the UART checks its interrupt, so a check that consults the mask
// meets the new value.
void karvex::write_irq_mask(uint8_t value) {
  interrupts_.mask = value;
  uart_.check_irq();
}

void karvex::run_timers(int cycles) {
  if (timers_.run(cycles)) interrupts_.raise_unless_masked(timer_irq);
}

// Transmit runs before receive. A negative result means there is no byte to pass on, and a sent
// byte is dropped when no sound board exists.
void karvex::run_uart(int cycles) {
  const int sent = uart_.run_transmit(cycles);
  if (sent >= 0 && sound_board_) sound_board_->command_queue.push_back(static_cast<uint8_t>(sent));
  if (!uart_.run_receive(cycles)) return;
  uint8_t byte = 0;
  if (uart_replay_hook) {
    const uint16_t supplied = uart_replay_hook(frame_counter_, line_counter_);
    // A nonzero high byte marks a supplied byte: 0x0141 delivers 0x41, 0x0041 delivers nothing.
    // While this hook is set, the sound board's replies stay queued.
    if ((supplied & 0xff00) == 0) return;
    byte = static_cast<uint8_t>(supplied);
  } else {
    if (!sound_board_ || sound_board_->reply_queue.empty()) return;
    byte = sound_board_->reply_queue.front();
    sound_board_->reply_queue.pop_front();
  }
  // The data is in place before byte_received runs, and the record hook sees replayed and live
  // bytes alike.
  uart_.rx_data = byte;
  if (uart_record_hook) uart_record_hook(frame_counter_, line_counter_, byte);
  uart_.byte_received();
}

void karvex::create_sound_board() {
  sound_board_ =
      std::make_unique<kxaudio>(images_.sndcpu, images_.pcm1, images_.pcm2, switches_.sound);
  if (!images_.mpegcpu.empty() && !images_.mpeg.empty()) {
    sound_board_->attach_mpeg_board(images_.mpegcpu, images_.mpeg);
  }
  sound_board_->reset();
}

void karvex::set_sound_volumes(float first, float second) {
  if (!sound_board_) return;
  sound_board_->music_gain = first;
  sound_board_->effects_gain = second;
}

int karvex::read_profile_byte() const {
  if (!profile_->mode_byte) return 0;
  const uint32_t address = *profile_->mode_byte;
  // An address outside both RAMs reads 0.
  if (address < board_map::work_ram.first) {
    // Below NVRAM this unsigned subtraction wraps, hence the address test beside the size test;
    // 0x400010 gives offset 0x10.
    const uint32_t offset = address - board_map::nvram.first;
    return address >= board_map::nvram.first && offset < nvram_.size() ? nvram_[offset] : 0;
  }
  const uint32_t offset = address - board_map::work_ram.first;
  return offset < work_ram_.size() ? work_ram_[offset] : 0;
}

kxcomm& karvex::attach_link_block() {
  // Attaching again destroys the previous block, so references returned earlier dangle.
  link_ = std::make_unique<kxcomm>();
  return *link_;
}
