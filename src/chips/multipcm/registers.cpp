// Reset, the ports, the slot registers and the sample headers.

#include <algorithm>

#include "chips/multipcm/multipcm.h"

namespace {

// In cycles per second, since set_lfo divides them by the output rate; indexed by bits 3-5 of
// register 6.
constexpr float lfo_frequencies[8] = {0.168f, 2.019f, 3.196f, 4.206f,
                                      5.215f, 5.888f, 6.224f, 7.066f};

// Slot select values 7, 15, 23 and 31 select nothing.
int slot_of(uint8_t data) {
  const int v = data & 0x1f;
  if ((v & 7) == 7) return -1;
  // Each group of eight select values holds seven slots: 10 gives slot 9, and 30 gives the last,
  // 27.
  return (v >> 3) * 7 + (v & 7);
}

}  // namespace

void multipcm_device::reset() {
  for (slot& s : slots_) s.playing = false;
}

void multipcm_device::write(int offset, uint8_t data) {
  switch (offset) {
    case 0:
      // The select ports store what they are given, so the range checks are made here. A write
      // with no slot selected, or to a register above 10, is dropped.
      if (selected_slot_ >= 0 && selected_slot_ < static_cast<int>(slots_.size()) &&
          selected_register_ <= 10)
        write_slot(slots_[static_cast<size_t>(selected_slot_)], selected_register_, data);
      break;
    case 1:
      selected_slot_ = slot_of(data);
      break;
    case 2:
      selected_register_ = data;
      break;
    default:
      break;
  }
}

void multipcm_device::write_slot(slot& s, int reg, uint8_t data) {
  // The raw byte is stored first because load_sample, set_pitch and set_lfo read it back from
  // `regs`.
  s.regs[static_cast<size_t>(reg)] = data;
  switch (reg) {
    case 0:
      s.pan = data >> 4;
      break;
    case 1:
      // The ninth bit of the sample number sits in register 2, which therefore has to be written
      // before this register. A slot that is playing restarts, since its position belonged to the
      // old sample.
      load_sample(s);
      if (s.playing) key_on(s);
      break;
    case 2:
    case 3:
      set_pitch(s);
      break;
    case 4:
      // Key on restarts a slot even while it plays. On key off a release of 15 cuts the sound at
      // once, and other values let envelope_factor fade it out.
      if (data & 0x80) {
        key_on(s);
      } else if (s.playing) {
        if (s.release == 15) {
          s.playing = false;
        } else {
          s.envelope_state = 3;
        }
      }
      break;
    case 5:
      s.destination_level = data >> 1;
      // Bit 0 set jumps to the new level; clear, generate glides there. A rise from 0 to 64 at
      // 76/4096 a sample takes 3450 samples, and falls run twice as fast.
      if (data & 1) {
        s.total_level = static_cast<uint32_t>(s.destination_level) << 12;
      } else {
        s.total_level_step = s.destination_level < (s.total_level >> 12) ? total_level_steps_[0]
                                                                         : total_level_steps_[1];
      }
      break;
    case 6:
    case 10:
      set_lfo(s, data);
      break;
    case 7:
      s.attack = data >> 4;
      s.decay1 = data & 15;
      derive_envelope_rates(s);
      break;
    case 8:
      s.decay_level = data >> 4;
      s.decay2 = data & 15;
      derive_envelope_rates(s);
      break;
    case 9:
      s.key_rate_scale = data >> 4;
      s.release = data & 15;
      derive_envelope_rates(s);
      break;
    default:
      break;
  }
}

void multipcm_device::load_sample(slot& s) {
  const uint32_t number = s.regs[1] | (s.regs[2] & 1u) << 8;
  uint8_t h[12];
  for (uint32_t i = 0; i < 12; ++i) h[i] = reader_(number * 12 + i);
  // The first byte is shared: its low six bits are the top of the address, its upper three the
  // format. 0x41 sets address bit 16 and gives format 4, the 12-bit packing.
  s.start = (static_cast<uint32_t>(h[0]) << 16 | h[1] << 8 | h[2]) & 0x3fffff;
  s.format = static_cast<uint8_t>((h[0] >> 5) << 1);
  s.loop = static_cast<uint32_t>(h[3]) << 8 | h[4];
  // The header holds the end as a negated 16-bit count: bytes ff 00 (hex) give 0x100 samples.
  s.end = 0x10000u - (static_cast<uint32_t>(h[5]) << 8 | h[6]);
  s.lfo_byte = h[7];
  s.attack = h[8] >> 4;
  s.decay1 = h[8] & 15;
  s.decay_level = h[9] >> 4;
  s.decay2 = h[9] & 15;
  s.key_rate_scale = h[10] >> 4;
  s.release = h[10] & 15;
  s.amplitude_lfo = h[11] & 15;
  // The register copies are kept in step with the header. The LFO bytes go through write_slot
  // instead, so that set_lfo also runs for them.
  s.regs[7] = static_cast<uint8_t>(s.attack << 4 | s.decay1);
  s.regs[8] = static_cast<uint8_t>(s.decay_level << 4 | s.decay2);
  s.regs[9] = static_cast<uint8_t>(s.key_rate_scale << 4 | s.release);
  derive_envelope_rates(s);
  write_slot(s, 6, s.lfo_byte);
  write_slot(s, 10, s.amplitude_lfo);
}

// Starts the sample from its beginning and ends any level glide at its destination. The envelope
// rates are derived again because set_pitch changes the octave and pitch index they depend on
// without refreshing them.
void multipcm_device::key_on(slot& s) {
  s.playing = true;
  s.position = 0;
  s.previous_sample = 0;
  s.total_level = static_cast<uint32_t>(s.destination_level) << 12;
  derive_envelope_rates(s);
  s.envelope_state = 0;
  s.volume = 0x15f0000;
}

// The step is computed in 64 bits: at high octaves the shifted table value
// passes 32 bits before the division by the rate brings it back.
void multipcm_device::set_pitch(slot& s) {
  // The register nibble is one above the octave, modulo 16: 1 gives octave 0, and 0 gives 15,
  // which stands for -1 and shifts right by one below.
  s.octave = static_cast<uint8_t>(((s.regs[3] >> 4) - 1) & 15);
  s.pitch_index = static_cast<uint16_t>((s.regs[3] & 15) << 6 | s.regs[2] >> 2);
  uint64_t v = frequency_step_[s.pitch_index];
  if (s.octave & 8) {
    v >>= 16 - s.octave;
  } else {
    v <<= s.octave;
  }
  // The table entries carry the output rate as a factor; dividing it out leaves about 4096, one
  // source sample per output sample, at octave 0 and index 0.
  s.step = static_cast<uint32_t>(static_cast<double>(v) / static_cast<double>(rate_));
}

void multipcm_device::set_lfo(slot& s, uint8_t written) {
  s.pitch_depth = s.regs[6] & 7;
  s.amplitude_depth = s.regs[10] & 7;
  s.lfo_frequency = (s.regs[6] >> 3) & 7;
  // A zero byte updates the depths but leaves the phase steps and table pointers alone; generate
  // skips an LFO whose depth is 0.
  if (written == 0) return;
  // The phase has 16 bits to a cycle, so the step is frequency / rate x 65536: 7.066 at a rate of
  // 44100 gives 10.
  const uint32_t step =
      static_cast<uint32_t>(lfo_frequencies[s.lfo_frequency] * 256.0f / rate_ * 256.0f);
  s.pitch_phase_step = step;
  s.amplitude_phase_step = step;
  s.pitch_wave = pitch_wave_.data();
  s.amplitude_wave = amplitude_wave_.data();
  s.pitch_scale = pitch_scales_[s.pitch_depth].data();
  s.amplitude_scale = amplitude_scales_[s.amplitude_depth].data();
}

void multipcm_device::derive_envelope_rates(slot& s) {
  const int octave = (s.octave & 8) ? s.octave - 16 : s.octave;
  // Higher notes get faster envelopes unless the scale is 15. Octave 1, scale 2 and a pitch index
  // of 512 or more give 1 + 2 x 3 = 7, so a rate value of 5 uses entry 27.
  const int correction =
      s.key_rate_scale == 15 ? 0 : ((s.pitch_index >> 9) & 1) + 2 * (octave + s.key_rate_scale);
  auto entry = [&](int r) {
    // Rate 0 selects an entry of 0, which holds the envelope still; 15 takes the fastest entry
    // whatever the pitch.
    if (r == 0) return 0;
    if (r == 15) return 63;
    return std::clamp(correction + 4 * r, 0, 63);
  };
  s.attack_rate = attack_rates_[static_cast<size_t>(entry(s.attack))];
  s.decay1_rate = decay_rates_[static_cast<size_t>(entry(s.decay1))];
  s.decay2_rate = decay_rates_[static_cast<size_t>(entry(s.decay2))];
  s.release_rate = decay_rates_[static_cast<size_t>(entry(s.release))];
  s.envelope_decay_level = 15 - s.decay_level;
}
