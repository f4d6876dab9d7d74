// Key on and off and the envelope generator. The generator is clocked every
// third sample; a rate r (0-63) updates every 2^shift clocks by the step its
// row of the step table gives for the clock. Attenuation runs 0 (loudest) to
// 0x3ff (silent).

#include <algorithm>

#include "chips/opn2/opn2.h"
#include "chips/opn2/tables.h"

namespace {

constexpr int32_t max_attenuation = 0x3ff;
// SSG-EG ramps end a quarter of the way down, at 0x200.
constexpr int32_t ssg_end = 0x200;

int32_t sustain_attenuation(uint8_t level) {
  return level == 15 ? 0x3e0 : level << 5;
}

bool ssg_on(const opn2::fm_operator& op) {
  return (op.ssg_eg & 8) != 0;
}

}  // namespace

int opn2::key_code(const fm_channel& channel, int op_index) const {
  uint16_t fnum = channel.fnum;
  uint8_t block = channel.block;
  if (&channel == &channels_[2] && (mode_ >> 6) != 0 && op_index != 3) {
    fnum = channel.op[op_index].special_fnum;
    block = channel.op[op_index].special_block;
  }
  const int f11 = (fnum >> 10) & 1;
  const int f10 = (fnum >> 9) & 1, f9 = (fnum >> 8) & 1, f8 = (fnum >> 7) & 1;
  const int n3 = (f11 & (f10 | f9 | f8)) | ((f11 ^ 1) & f10 & f9 & f8);
  return block << 2 | f11 << 1 | n3;
}

// The effective rate of a 5-bit rate register value: twice the value plus
// the key scaling, 0 staying 0.
int opn2::envelope_rate(const fm_channel& channel, int op_index, int rate) const {
  if (rate == 0) return 0;
  const int scaling = key_code(channel, op_index) >> (3 - channel.op[op_index].key_scale);
  return std::min(63, rate * 2 + scaling);
}

void opn2::set_key(fm_channel& channel, int op_index, bool on, bool csm) {
  fm_operator& op = channel.op[op_index];
  if (csm) {
    op.key_csm = on;
  } else {
    op.key_register = on;
  }
  update_key(channel, op_index);
}

void opn2::update_key(fm_channel& channel, int op_index) {
  fm_operator& op = channel.op[op_index];
  const bool keyed = op.key_register || op.key_csm;
  if (keyed == op.keyed) return;
  op.keyed = keyed;
  if (keyed) {
    op.phase = 0;
    op.state = eg_state::attack;
    op.ssg_invert = ssg_on(op) && (op.ssg_eg & 4) != 0;
    op.ssg_held = false;
    if (envelope_rate(channel, op_index, op.attack_rate) >= 62) {
      op.attenuation = 0;
      op.state = eg_state::decay;
    }
    return;
  }
  // The release starts from the level heard, not from the inverted counter.
  if (ssg_on(op) && op.ssg_invert) op.attenuation = (ssg_end - op.attenuation) & max_attenuation;
  op.ssg_invert = false;
  op.state = eg_state::release;
}

void opn2::clock_envelopes() {
  if (++eg_divider_ < 3) return;
  eg_divider_ = 0;
  eg_counter_ = (eg_counter_ + 1) & 0xfff;
  if (eg_counter_ == 0) eg_counter_ = 1;
  for (fm_channel& channel : channels_)
    for (int i = 0; i < 4; ++i) clock_envelope(channel, channel.op[i], i);
}

void opn2::clock_envelope(fm_channel& channel, fm_operator& op, int op_index) {
  if (op.state == eg_state::release && op.attenuation >= max_attenuation) return;
  const bool ssg = ssg_on(op);
  // SSG-EG stays in force through the release: the fall keeps its fourfold
  // step, and the end of the ramp is silence rather than a restart or hold.
  if (ssg && op.state == eg_state::release && op.attenuation >= ssg_end) {
    op.attenuation = max_attenuation;
    return;
  }
  if (ssg && (op.state == eg_state::decay || op.state == eg_state::sustain)) {
    if (op.ssg_held) return;
    if (op.attenuation >= ssg_end) {
      if (op.ssg_eg & 2) op.ssg_invert = !op.ssg_invert;
      if (op.ssg_eg & 1) {
        op.ssg_held = true;
        op.attenuation = op.ssg_invert ? ssg_end : max_attenuation;
        return;
      }
      op.state = eg_state::attack;
      if (envelope_rate(channel, op_index, op.attack_rate) >= 62) {
        op.attenuation = 0;
        op.state = eg_state::decay;
      }
      return;
    }
  }
  if (op.state == eg_state::decay && op.attenuation >= sustain_attenuation(op.sustain_level))
    op.state = eg_state::sustain;

  int register_rate = 0;
  switch (op.state) {
    case eg_state::attack:
      register_rate = op.attack_rate;
      break;
    case eg_state::decay:
      register_rate = op.decay_rate;
      break;
    case eg_state::sustain:
      register_rate = op.sustain_rate;
      break;
    case eg_state::release:
      register_rate = op.release_rate * 2 + 1;
      break;
  }
  const int rate = envelope_rate(channel, op_index, register_rate);
  if (rate == 0) return;
  const int shift = opn2_tables::envelope_shift(rate);
  if ((eg_counter_ & ((1u << shift) - 1)) != 0) return;
  const int step = opn2_tables::envelope_step(rate, eg_counter_ >> shift);

  if (op.state == eg_state::attack) {
    if (rate >= 62) {
      op.attenuation = 0;
    } else {
      op.attenuation += ((-op.attenuation - 1) * step) >> 4;
    }
    if (op.attenuation <= 0) {
      op.attenuation = 0;
      op.state = eg_state::decay;
    }
    return;
  }
  const int32_t increment = (ssg && op.attenuation < ssg_end) ? step * 4 : step;
  op.attenuation = std::min(max_attenuation, op.attenuation + increment);
}
