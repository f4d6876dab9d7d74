/*
 * Runs a Z80 whose program plays MPEG audio from a data image, and turns it into left and right
 * sample streams. In run, feed_latch moves queued command bytes into a one-byte latch, and a full
 * latch interrupts the program, which reads it at port 0xf0. The program answers by setting
 * addresses, volume and play mode through other ports. The same loop counts T-states and calls
 * decode_frame once per output sample, so port writes take effect between samples.
 */
#include "board/mpeg_board/mpeg_board.h"

#include <algorithm>

namespace {

std::vector<uint8_t> sized_copy(const std::vector<unsigned char>& image, size_t least, size_t most,
                                uint8_t fill) {
  std::vector<uint8_t> copy(image.begin(), image.begin() + std::min(image.size(), most));
  if (copy.size() < least) copy.resize(least, fill);
  return copy;
}

void set_address_byte(uint32_t& address, int shift, uint8_t value) {
  // Replaces one byte of a 24-bit address: 0x123456 with shift 8 and value 0xab becomes 0x12ab56.
  address = (address & 0xffffff & ~(0xffu << shift)) | uint32_t{value} << shift;
}

}  // namespace

mpeg_board::mpeg_board(const std::vector<unsigned char>& program,
                       const std::vector<unsigned char>& data)
    : program_(sized_copy(program, program_size, program_size, 0xff)),
      data_(sized_copy(data, min_data_size, data.size(), 0)),
      ram_(ram_size, 0),
      frame_(2 * mpeg_audio::frame_samples, 0),
      decoder_(data_.data(), data_.size()) {
  reset();
}

void mpeg_board::reset() {
  z80_reset(cpu_);
  cpu_.read_memory = read_memory;
  cpu_.write_memory = write_memory;
  cpu_.read_port = read_port;
  cpu_.write_port = write_port;
  cpu_.context = this;
  cycles_ = 0;
  std::fill(ram_.begin(), ram_.end(), 0);
  cycle_carry_ = 0.0;
  sample_carry_ = 0.0;
  command_queue_.clear();
  // -1 marks an empty latch, since 0 is a valid command byte.
  latch_ = -1;
  overrun_ = false;
  mode_byte_expected_ = true;
  command_ = 0;
  next_feed_ = 0.0;
  decoder_.clear();
  start_staging_ = end_staging_ = 0;
  start_ = end_ = loop_start_ = loop_end_ = 0;
  position_ = 0;
  mode_ = 0;
  frame_length_ = 0;
  frame_channels_ = 2;
  sample_index_ = 0;
  std::fill(frame_.begin(), frame_.end(), int16_t{0});
  volume_ = 127;
  channel_mode_ = 0;
}

uint8_t mpeg_board::read_memory(void* context, uint16_t address) {
  auto& board = *static_cast<mpeg_board*>(context);
  return address < 0x8000 ? board.program_[address] : board.ram_[address - 0x8000];
}

void mpeg_board::write_memory(void* context, uint16_t address, uint8_t value) {
  auto& board = *static_cast<mpeg_board*>(context);
  if (address >= 0x8000) board.ram_[address - 0x8000] = value;
}

uint8_t mpeg_board::read_port(z80_core& core, uint8_t port) {
  return static_cast<mpeg_board*>(core.context)->port_in(port);
}

void mpeg_board::write_port(z80_core& core, uint8_t port, uint8_t value) {
  static_cast<mpeg_board*>(core.context)->port_out(port, value);
}

uint8_t mpeg_board::port_in(uint8_t port) {
  switch (port) {
    // The byte address now being decoded, high byte first.
    case 0xe2:
      // position_ counts bits, so three of the shifted places turn it into bytes: 0x91a2b0 is byte
      // address 0x123456 and reads as 0x12, 0x34, 0x56.
      return static_cast<uint8_t>(position_ >> 19);
    case 0xe3:
      return static_cast<uint8_t>(position_ >> 11);
    case 0xe4:
      return static_cast<uint8_t>(position_ >> 3);
    case 0xf0: {
      const uint8_t byte = latch_ < 0 ? 0 : static_cast<uint8_t>(latch_);
      latch_ = -1;
      return byte;
    }
    case 0xf1:
      return static_cast<uint8_t>(0x80 | (overrun_ ? 0x10 : 0) | 0x05 | (latch_ >= 0 ? 0x02 : 0));
    default:
      return 0xff;
  }
}

void mpeg_board::port_out(uint8_t port, uint8_t value) {
  switch (port) {
    case 0xe0:
      mode_ = value;
      if (value == 0) {
        // An index equal to the length marks the frame as used up, so stopping also drops its
        // unplayed samples.
        sample_index_ = frame_length_ = 0;
      } else if (value == 1 || value == 2) {
        position_ = static_cast<int>(start_ * 8);
      }
      break;
    // Addresses are written high byte first; the low byte completes them. It
    // sets the loop's bounds while a stretch plays, else the stretch's.
    case 0xe2:
    case 0xe3:
    case 0xe4:
      set_address_byte(start_staging_, 8 * (0xe4 - port), value);
      // Staging keeps bytes from earlier writes, so writing 0xe4 alone changes just the low byte
      // and still commits. decode_frame never sees a half-written address.
      if (port == 0xe4) (mode_ != 0 ? loop_start_ : start_) = start_staging_;
      break;
    case 0xe5:
    case 0xe6:
    case 0xe7:
      set_address_byte(end_staging_, 8 * (0xe7 - port), value);
      if (port == 0xe7) (mode_ != 0 ? loop_end_ : end_) = end_staging_;
      break;
    case 0xe8:
      // The port takes an attenuation: 0 gives volume 127, 0x7f gives 0, and bit 7 is ignored.
      volume_ = ~value & 0x7f;
      break;
    case 0xe9:
      channel_mode_ = value & 3;
      break;
    case 0xf1:
      serial_control(value);
      break;
    default:
      break;
  }
}

// The first control byte after reset (or after a byte with bit 6) sets the
// serial mode and is not kept; later ones are commands.
void mpeg_board::serial_control(uint8_t value) {
  if (mode_byte_expected_) {
    mode_byte_expected_ = false;
    return;
  }
  // After reset, writing 0x4e and then 0x15 uses up the first as the mode byte; the second turns
  // reception on (bit 2) and clears the overrun (bit 4).
  command_ = value;
  if (value & 0x10) overrun_ = false;
  if (value & 0x40) mode_byte_expected_ = true;
}

void mpeg_board::feed_latch() {
  const auto now = static_cast<double>(cycles_);
  if (command_queue_.empty()) {
    // Pushing the time forward while the queue is empty makes a byte that arrives on an idle line
    // wait before it is delivered.
    next_feed_ = std::max(next_feed_, now + feed_interval);
    return;
  }
  if (now < next_feed_) return;
  const uint8_t byte = command_queue_.front();
  command_queue_.pop_front();
  next_feed_ = now + feed_interval;
  if ((command_ & 0x04) == 0) return;  // reception off: the byte is lost
  // The newer byte replaces the unread one, and the flag stays set until a command with bit 4 or a
  // reset.
  if (latch_ >= 0) overrun_ = true;
  latch_ = byte;
}

void mpeg_board::run(double microseconds, std::vector<float>& left, std::vector<float>& right) {
  const double budget = microseconds * clock_hz / 1000000.0 + cycle_carry_;
  if (!(budget > 0.0)) {
    cycle_carry_ = budget;
    return;
  }
  const uint64_t first = cycles_;
  while (static_cast<double>(cycles_ - first) < budget) {
    feed_latch();
    if (latch_ < 0) {
      // Once the byte has been read, a request still pending is withdrawn, or the program would be
      // interrupted for an empty latch. While the latch is full, the request is repeated before
      // each instruction.
      cpu_.irq_pending = 0;
    } else {
      z80_pulse_irq(cpu_, 0xff);
    }
    const uint32_t before = cpu_.cycles;
    z80_step(cpu_);
    // Unsigned subtraction stays right when the core's count wraps: from 0xfffffffe to 6 is 8.
    const uint32_t taken = cpu_.cycles - before;
    cycles_ += taken;
    sample_carry_ += taken;
    while (sample_carry_ >= cycles_per_sample) {
      sample_carry_ -= cycles_per_sample;
      float l = 0.0f, r = 0.0f;
      decode_frame(l, r);
      left.push_back(l);
      right.push_back(r);
    }
  }
  cycle_carry_ = budget - static_cast<double>(cycles_ - first);
}

void mpeg_board::decode_frame(float& left, float& right) {
  left = right = 0.0f;
  while (sample_index_ >= frame_length_) {
    if (mode_ == 0) return;
    // The limit is in bits. end_ has at most 24 bits, so the product is at most 0x7fffff8 and fits
    // an int.
    const long long limit = std::min<long long>(static_cast<long long>(end_) * 8,
                                                static_cast<long long>(data_.size()) * 8);
    int samples = 0, rate = 0, channels = 0;
    if (decoder_.decode_frame(position_, static_cast<int>(limit), frame_.data(), samples, rate,
                              channels)) {
      sample_index_ = 0;
      frame_length_ = samples;
      frame_channels_ = channels;
    } else if (mode_ == 2) {
      // Loop: back to the loop start, unless decoding just failed there.
      const int loop_position = static_cast<int>(loop_start_ * 8);
      // This must be tested before position_ is overwritten. Without it, a loop start that cannot
      // be decoded would keep this while loop going forever.
      if (loop_position == position_) mode_ = 0;
      position_ = loop_position;
      // The first pass plays to the original end; the loop's end applies from the first jump back,
      // and 0 keeps the current end.
      if (loop_end_ != 0) end_ = loop_end_;
    } else {
      mode_ = 0;
    }
  }
  // A one-channel frame plays on both sides.
  const int16_t l = frame_channels_ == 1 ? frame_[sample_index_] : frame_[2 * sample_index_];
  const int16_t r = frame_channels_ == 1 ? l : frame_[2 * sample_index_ + 1];
  // Samples keep their 16-bit scale: 16384 at volume 64 gives 8192.
  const float gain = static_cast<float>(volume_) / 128.0f;
  switch (channel_mode_) {
    case 0:
      left = l * gain;
      right = r * gain;
      break;
    case 1:
      left = right = l * gain;
      break;
    case 2:
      left = right = r * gain;
      break;
    // Channel mode 3 leaves both sides at the 0 set on entry, while the frame still advances.
    default:
      break;
  }
  ++sample_index_;
}
