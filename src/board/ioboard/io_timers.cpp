// The second I/O board's four timer channels, programmed like the channels of
// a Z80 CTC in timer mode: a control word (bit 0 set) chooses the prescaler
// (bit 5: 256, else 16), stops the channel (bit 1) or makes the next write its
// count (bit 2), and enables its interrupt (bit 7); a channel whose control
// asks for a trigger or counter mode (bits 3 and 6) stays stopped. A write
// with bit 0 clear to channel 0 sets the interrupt vector base.

#include <algorithm>

#include "board/ioboard/ioboard.h"

namespace {

constexpr uint8_t control_word = 0x01;
constexpr uint8_t control_stop = 0x02;
constexpr uint8_t control_count_follows = 0x04;
constexpr uint8_t control_not_free_running = 0x48;  // trigger wait, counter mode
constexpr uint8_t control_prescale_256 = 0x20;
constexpr uint8_t control_interrupt = 0x80;

uint64_t prescaler(const io_timer_channel& channel) {
  return (channel.control & control_prescale_256) ? 256 : 16;
}

uint64_t period(const io_timer_channel& channel) {
  return channel.count * prescaler(channel);
}

}  // namespace

uint8_t io_board_adv::read_timer(unsigned number) const {
  const io_timer_channel& channel = timer_channels[number];
  if (!channel.running) return static_cast<uint8_t>(channel.count);
  if (channel.next_time <= time) return 0;
  const uint64_t scale = prescaler(channel);
  return static_cast<uint8_t>((channel.next_time - time + scale - 1) / scale);
}

void io_board_adv::start_timer(io_timer_channel& channel) {
  channel.running = 1;
  channel.next_time = time + period(channel);
}

void io_board_adv::write_timer(unsigned number, uint8_t value) {
  io_timer_channel& channel = timer_channels[number];
  if (channel.await_count) {
    channel.await_count = 0;
    channel.count = value ? value : 256;
    channel.control &= static_cast<uint8_t>(~control_stop);
    if (channel.control & control_not_free_running) {
      channel.running = 0;
    } else {
      start_timer(channel);
    }
  } else if (value & control_word) {
    channel.control = value;
    if (value & (control_stop | control_count_follows)) channel.running = 0;
    if (value & control_count_follows) {
      channel.await_count = 1;
    } else if (!channel.running && !(value & control_not_free_running)) {
      // A stop without a new count restarts the channel with its old count.
      start_timer(channel);
    }
  } else {
    if (number == 0) vector_base = value & 0xf8;
    return;
  }
  update_next_event();
}

void io_board_adv::serve_timers() {
  for (unsigned n = 0; n < timer_channels.size(); ++n) {
    io_timer_channel& channel = timer_channels[n];
    if (!channel.running || channel.next_time > time) continue;
    // A request already pending in the core is not queued behind.
    if ((channel.control & control_interrupt) && !core.irq_pending) {
      z80_pulse_irq(core, static_cast<uint8_t>(vector_base + 2 * n));
    }
    channel.next_time += period(channel);
  }
  update_next_event();
}

void io_board_adv::update_next_event() {
  next_event = ~uint64_t{0};
  for (const io_timer_channel& channel : timer_channels) {
    if (channel.running) next_event = std::min(next_event, channel.next_time);
  }
}
