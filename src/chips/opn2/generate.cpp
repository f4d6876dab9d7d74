// One sample of the chip: the LFO, each channel's four operators in the
// wiring of its algorithm, the DAC, and the left and right sums.

#include <algorithm>

#include "chips/opn2/opn2.h"
#include "chips/opn2/tables.h"

namespace {

// The tremolo peaks at 126, so a shift of 8 always gives 0 and switches it off without a test; a
// shift of 3 adds at most 15.
constexpr int am_shift[4] = {8, 3, 1, 0};

// One operator's output for a 10-bit phase (already modulated) at an
// attenuation of 0-0x3ff: a 14-bit signed value.
int32_t operator_value(const opn2_tables::tables& t, uint32_t phase_index, int32_t attenuation) {
  const uint32_t index = phase_index & 0x3ff;
  uint32_t quarter = index & 0xff;
  // The table holds a quarter wave: bit 8 mirrors it for the falling part and bit 9 gives the
  // sign.
  if (index & 0x100) quarter ^= 0xff;
  // Levels add as logarithms with eight fraction bits, so 64 steps of attenuation halve the
  // output.
  const uint32_t level = t.log_sine[quarter] + (static_cast<uint32_t>(attenuation) << 2);
  const uint32_t shift = level >> 8;
  const int32_t value = shift >= 16 ? 0 : t.exponent[level & 0xff] >> shift;
  return (index & 0x200) ? -value : value;
}

// An inverted operator at 0x3ff is still heard, at (0x200 - 0x3ff) & 0x3ff = 0x201, and one in
// attack is about to rise, so neither counts as silent.
bool silent(const opn2::fm_operator& op) {
  return op.state != opn2::eg_state::attack && !op.ssg_invert && op.attenuation >= 0x3ff;
}

}  // namespace

uint32_t opn2::phase_step(const fm_channel& channel, int op_index, int pm_step) const {
  const fm_operator& op = channel.op[op_index];
  uint32_t fnum = channel.fnum;
  uint32_t block = channel.block;
  // With either top mode bit set, the first three operators of this channel have their own pitch;
  // the fourth keeps the channel's. key_code makes the same choice, so detune and pitch agree.
  if (&channel == &channels_[2] && (mode_ >> 6) != 0 && op_index != 3) {
    fnum = op.special_fnum;
    block = op.special_block;
  }
  int64_t scaled = static_cast<int64_t>(fnum) << 16;
  if (lfo_enabled_ && channel.pm_sensitivity != 0)
    scaled += fnum * static_cast<int64_t>(tables_.vibrato[channel.pm_sensitivity][pm_step]);
  // The 16 fraction bits leave room for vibrato. An fnum of 1024 in block 4 gives 8192 without
  // vibrato or detune, a period of 128 samples on the 20-bit phase.
  int64_t increment = (scaled << block) >> 17;
  const int detune = tables_.detune[op.detune & 3][key_code(channel, op_index)];
  increment += (op.detune & 4) ? -detune : detune;
  // A negative detune larger than the increment wraps within 17 bits: 0 - 1 becomes 0x1ffff.
  const uint32_t base = static_cast<uint32_t>(increment) & 0x1ffff;
  // A multiple of 0 means one half.
  const uint32_t step = op.multiple ? base * op.multiple : base >> 1;
  return step & 0xfffff;
}

int32_t opn2::channel_output(int index, int pm_step, int am_value) {
  fm_channel& ch = channels_[index];
  // The phases stop too while the channel is silent; key on sets them back to 0.
  if (silent(ch.op[0]) && silent(ch.op[1]) && silent(ch.op[2]) && silent(ch.op[3])) {
    ch.feedback_history[0] = ch.feedback_history[1] = 0;
    return 0;
  }
  const int am = am_value >> am_shift[ch.am_sensitivity];
  int32_t attenuation[4];
  for (int i = 0; i < 4; ++i) {
    const fm_operator& op = ch.op[i];
    int32_t a = op.ssg_invert ? (0x200 - op.attenuation) & 0x3ff : op.attenuation;
    // One total level step is eight attenuation steps, and the sum is capped because 0x3ff is the
    // quietest level operator_value takes.
    a += op.total_level << 3;
    if (op.am_on) a += am;
    attenuation[i] = std::min<int32_t>(a, 0x3ff);
  }
  auto run = [&](int i, int32_t modulation) {
    return operator_value(tables_, (ch.op[i].phase >> 10) + static_cast<uint32_t>(modulation),
                          attenuation[i]);
  };
  // The first operator is modulated by its own last two outputs; a setting of 7 shifts their sum
  // by 3, and a setting of 1 by 9.
  const int32_t feedback =
      ch.feedback ? (ch.feedback_history[0] + ch.feedback_history[1]) >> (10 - ch.feedback) : 0;
  const int32_t o1 = run(0, feedback);
  ch.feedback_history[1] = ch.feedback_history[0];
  ch.feedback_history[0] = o1;
  int32_t o2 = 0, o3 = 0, sum = 0;
  // Operators run in order because later ones take earlier outputs as modulation. Modulation
  // counts in 1024ths of a cycle, so an output of 1024, halved, moves the phase by half a cycle.
  switch (ch.algorithm) {
    case 0:
      o2 = run(1, o1 >> 1);
      o3 = run(2, o2 >> 1);
      sum = run(3, o3 >> 1);
      break;
    case 1:
      o2 = run(1, 0);
      o3 = run(2, (o1 + o2) >> 1);
      sum = run(3, o3 >> 1);
      break;
    case 2:
      o2 = run(1, 0);
      o3 = run(2, o2 >> 1);
      sum = run(3, (o1 + o3) >> 1);
      break;
    case 3:
      o2 = run(1, o1 >> 1);
      o3 = run(2, 0);
      sum = run(3, (o2 + o3) >> 1);
      break;
    case 4:
      o2 = run(1, o1 >> 1);
      o3 = run(2, 0);
      sum = o2 + run(3, o3 >> 1);
      break;
    case 5:
      sum = run(1, o1 >> 1) + run(2, o1 >> 1) + run(3, o1 >> 1);
      break;
    case 6:
      o2 = run(1, o1 >> 1);
      sum = o2 + run(2, 0) + run(3, 0);
      break;
    default:
      sum = o1 + run(1, 0) + run(2, 0) + run(3, 0);
      break;
  }
  // The phases advance only after all four operators have run, so every output belongs to the same
  // instant; modulation is never added to the stored phase.
  for (int i = 0; i < 4; ++i) {
    fm_operator& op = ch.op[i];
    op.phase = (op.phase + phase_step(ch, i, pm_step)) & 0xfffff;
  }
  return std::clamp(sum, -8192, 8191);
}

void opn2::generate(int32_t* out) {
  // A disabled LFO holds its counter. Vibrato is then skipped in phase_step, while tremolo still
  // follows the held value.
  if (lfo_enabled_ && ++lfo_divider_ >= opn2_tables::lfo_divider[lfo_rate_]) {
    lfo_divider_ = 0;
    lfo_counter_ = (lfo_counter_ + 1) & 0x7f;
  }
  clock_envelopes();
  // Tremolo is a triangle from 0 to 126 steps over the LFO's period; the
  // vibrato position is the period in 32 steps.
  const int am_value = lfo_counter_ < 64 ? lfo_counter_ * 2 : (127 - lfo_counter_) * 2;
  const int pm_step = lfo_counter_ >> 2;
  int32_t left = 0, right = 0;
  for (int i = 0; i < 6; ++i) {
    int32_t value = channel_output(i, pm_step, am_value);
    // The DAC replaces the sixth channel's value after channel_output has run, so its phases and
    // feedback keep moving. A byte of 0x80 is the centre, and 0 gives -8192.
    if (i == 5 && dac_enabled_) value = (static_cast<int32_t>(dac_data_) - 128) << 6;
    if (channels_[i].left) left += value;
    if (channels_[i].right) right += value;
  }
  out[0] = left;
  out[1] = right;
  // The CSM key is released after the sample is made, so the operators sound for it first. Only
  // the CSM source is cleared; an operator also keyed by register stays on.
  if (csm_pulse_) {
    csm_pulse_ = false;
    for (int i = 0; i < 4; ++i) set_key(channels_[2], i, false, true);
  }
}
