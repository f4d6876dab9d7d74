// Reset, the four ports and the two timers.

#include "chips/opn2/opn2.h"

namespace {

// Register offsets 0, 4, 8 and 12 of an operator block hold S1, S3, S2, S4.
constexpr int operator_of_slot[4] = {0, 2, 1, 3};

}  // namespace

opn2::opn2(opn2_owner owner) : owner_(owner), tables_(opn2_tables::get()) {}

// Assigning default channels puts each operator in release at attenuation 0x3ff with no key held.
// The closing -1 requests cancel durations the owner may still be counting, which would otherwise
// expire into the fresh state.
void opn2::reset() {
  channels_ = {};
  address_[0] = address_[1] = 0;
  fnum_latch_ = special_fnum_latch_ = 0;
  lfo_enabled_ = false;
  lfo_rate_ = lfo_counter_ = 0;
  lfo_divider_ = 0;
  timer_a_value_ = 0;
  timer_b_value_ = 0;
  mode_ = 0;
  status_ = 0;
  dac_data_ = 0x80;
  dac_enabled_ = false;
  eg_counter_ = eg_divider_ = 0;
  csm_pulse_ = false;
  owner_.set_timer(owner_.context, 0, -1);
  owner_.set_timer(owner_.context, 1, -1);
}

uint8_t opn2::read(int) const {
  return status_;
}

// Each bank has its own address latch, which a data write leaves in place, so repeated data goes
// to the same register. 0xb4 on port 2, then a byte on port 3, sets channel 4's outputs and
// sensitivities.
void opn2::write(int port, uint8_t data) {
  const int part = (port >> 1) & 1;
  if ((port & 1) == 0) {
    address_[part] = data;
    return;
  }
  const uint8_t address = address_[part];
  if (address < 0x30) {
    if (part == 0) write_global(address, data);
    return;
  }
  write_channel(part, address, data);
}

// The value has 10 bits, so the period is never zero: 1023 gives 144 clocks, one sample, and 0
// gives 147,456.
int32_t opn2::timer_a_period() const {
  return (1024 - timer_a_value_) * clocks_per_sample;
}

// One count lasts 16 samples: a value of 255 gives 2,304 clocks and 0 gives 589,824.
int32_t opn2::timer_b_period() const {
  return (256 - timer_b_value_) * 16 * clocks_per_sample;
}

void opn2::timer_expired(int timer) {
  if (timer == 0) {
    if (mode_ & 0x04) status_ |= 0x01;
    // CSM needs bit 7 set and bit 6 clear; 0xc0 gives 3 here and keys nothing.
    if ((mode_ >> 6) == 2) {
      for (int i = 0; i < 4; ++i) set_key(channels_[2], i, true, true);
      csm_pulse_ = true;
    }
    if (mode_ & 0x01) owner_.set_timer(owner_.context, 0, timer_a_period());
  } else {
    if (mode_ & 0x08) status_ |= 0x02;
    if (mode_ & 0x02) owner_.set_timer(owner_.context, 1, timer_b_period());
  }
}

// Timers react to changes of their load bits, so a write that only clears a flag does not restart
// a running count. From 0x05 to 0x15, started is 0x10 and stopped 0: timer A's flag drops and no
// request goes out.
void opn2::write_mode(uint8_t data) {
  const uint8_t started = static_cast<uint8_t>(data & ~mode_);
  const uint8_t stopped = static_cast<uint8_t>(mode_ & ~data);
  mode_ = data;
  if (data & 0x10) status_ &= ~0x01;
  if (data & 0x20) status_ &= ~0x02;
  if (started & 0x01) owner_.set_timer(owner_.context, 0, timer_a_period());
  if (stopped & 0x01) owner_.set_timer(owner_.context, 0, -1);
  if (started & 0x02) owner_.set_timer(owner_.context, 1, timer_b_period());
  if (stopped & 0x02) owner_.set_timer(owner_.context, 1, -1);
}

void opn2::write_global(uint8_t address, uint8_t data) {
  switch (address) {
    case 0x22:
      lfo_enabled_ = (data & 0x08) != 0;
      lfo_rate_ = data & 7;
      // A stopped LFO rests at the start of its period.
      if (!lfo_enabled_) lfo_counter_ = 0, lfo_divider_ = 0;
      break;
    case 0x24:
      // The upper eight bits of a 10-bit value; 0x25 holds the lower two, and each write keeps the
      // other's part.
      timer_a_value_ = static_cast<uint16_t>((timer_a_value_ & 0x003) | data << 2);
      break;
    case 0x25:
      timer_a_value_ = static_cast<uint16_t>((timer_a_value_ & 0x3fc) | (data & 3));
      break;
    case 0x26:
      timer_b_value_ = data;
      break;
    case 0x27:
      write_mode(data);
      break;
    case 0x28: {
      // Bits 0-1 pick a channel within a group of three and bit 2 the group: 5 gives index 4,
      // while 3 and 7 name no channel. Bits 4-7 follow operator order S1 to S4, unlike the
      // register slots.
      const int low = data & 3;
      if (low == 3) break;
      const int index = low + ((data & 4) ? 3 : 0);
      for (int i = 0; i < 4; ++i) set_key(channels_[index], i, (data >> (4 + i)) & 1, false);
      break;
    }
    case 0x2a:
      dac_data_ = data;
      break;
    case 0x2b:
      dac_enabled_ = (data & 0x80) != 0;
      break;
    default:
      break;
  }
}

void opn2::write_channel(int part, uint8_t address, uint8_t data) {
  const int low = address & 3;
  if (low == 3) return;
  fm_channel& ch = channels_[part * 3 + low];
  if (address < 0xa0) {
    // Address 0x34 in bank 1 has low 0 and slot 1, which is S3 of channel 4.
    fm_operator& op = ch.op[operator_of_slot[(address >> 2) & 3]];
    switch (address & 0xf0) {
      case 0x30:
        op.detune = (data >> 4) & 7;
        op.multiple = data & 15;
        break;
      case 0x40:
        op.total_level = data & 0x7f;
        break;
      case 0x50:
        op.key_scale = data >> 6;
        op.attack_rate = data & 0x1f;
        break;
      case 0x60:
        op.am_on = (data & 0x80) != 0;
        op.decay_rate = data & 0x1f;
        break;
      case 0x70:
        op.sustain_rate = data & 0x1f;
        break;
      case 0x80:
        op.sustain_level = data >> 4;
        op.release_rate = data & 15;
        break;
      case 0x90:
        op.ssg_eg = data & 15;
        break;
      default:
        break;
    }
    return;
  }
  switch (address & 0xfc) {
    case 0xa0:
      // The latched high part takes effect only here, so it must be written first. A latch of 0x22
      // and data 0x69 give fnum 0x269 and block 4. All channels share the one latch.
      ch.fnum = static_cast<uint16_t>((fnum_latch_ & 7) << 8 | data);
      ch.block = (fnum_latch_ >> 3) & 7;
      break;
    case 0xa4:
      fnum_latch_ = data;
      break;
    case 0xa8:
      // Channel 3's own frequencies in special mode: A9 S1, AA S2, A8 S3
      // (S4 keeps the channel's A2).
      if (part == 0) {
        fm_operator& op = channels_[2].op[low == 0 ? 2 : low - 1];
        op.special_fnum = static_cast<uint16_t>((special_fnum_latch_ & 7) << 8 | data);
        op.special_block = (special_fnum_latch_ >> 3) & 7;
      }
      break;
    case 0xac:
      if (part == 0) special_fnum_latch_ = data;
      break;
    case 0xb0:
      ch.feedback = (data >> 3) & 7;
      ch.algorithm = data & 7;
      break;
    case 0xb4:
      ch.left = (data & 0x80) != 0;
      ch.right = (data & 0x40) != 0;
      ch.am_sensitivity = (data >> 4) & 3;
      ch.pm_sensitivity = data & 7;
      break;
    default:
      break;
  }
}
