// The Yamaha OPN2 (YM2612) FM chip of the sound board: six channels of four
// operators, eight algorithms, feedback, detune and multiple, the envelope
// generator with key scaling and SSG-EG, the LFO (tremolo and vibrato),
// channel 3's special mode and CSM, the DAC on channel 6, timers A and B, and
// left and right enables.
//
// Map of the folder:
//   opn2.h          this interface, the chip's state records
//   tables.h/.cpp   log-sine, exponent, detune, envelope-step and LFO tables
//   registers.cpp   reset, port reads and writes, the timers and their flags
//   envelope.cpp    key on and off, the envelope generator and SSG-EG
//   generate.cpp    phase generator, operators, algorithms and the mix
//
// What the chip decides for itself:
// - Timers are counted by the owner in input clocks: the chip asks for a
//   duration through its owner's set_timer (opn2_owner) when a timer is loaded,
//   and -1 when it is stopped. At every expiry (timer_expired) the chip sets
//   the timer's flag when its flag is enabled, keys channel 3 on in CSM mode
//   (timer A), and, while the timer is still loaded, asks again for a full
//   period: the owner re-arms it. A new period value written while a timer
//   runs takes effect at that re-arm, as on the chip.
// - Status: every port reads the same status byte (bit 0 timer A's flag,
//   bit 1 timer B's). The busy bit 7 never reads set: the board steps the
//   chip after the CPU's slice, so a busy time has no clock to run out on.
// - Output scale: each stereo sample is the sum of the six channels, each
//   channel the 14-bit sum of its carriers (-8192..8191), unshifted and
//   unfiltered (the DAC's 9-bit steps are not reproduced). A full-scale sine
//   carrier peaks at 8168. With the sound board's FM gain of 0.3 one such
//   channel mixes at about 2,450 and all six at about 14,700, beside about
//   16,000 for one full-level 8-bit sample voice of a MultiPCM chip: the FM
//   voices sit under the samples and all of them together stay in range.
#pragma once

#include <array>
#include <cstdint>

#include "chips/opn2/tables.h"

// What the chip needs of its owner, handed in when the chip is made: its
// timer requests, each called with the owner's context.
struct opn2_owner {
  void* context;
  // Timer 0 (A) or 1 (B) expires after `duration` input clocks; -1 stops it.
  void (*set_timer)(void* context, int timer, int32_t duration);
};

class opn2 {
 public:
  // Input clocks per sample are prescale x 24 (144 at the fixed prescale).
  static constexpr int clock_prescale = 6;
  static constexpr int clocks_per_sample = clock_prescale * 24;

  explicit opn2(opn2_owner owner);

  void reset();
  // Ports: 0 address of bank 0 (channels 1-3 and the global registers),
  // 1 its data, 2 address of bank 1 (channels 4-6), 3 its data.
  uint8_t read(int port) const;
  void write(int port, uint8_t data);
  // One stereo sample: out[0] left, out[1] right.
  void generate(int32_t* out);
  // Called by the owner when a timer's duration has run out.
  void timer_expired(int timer);

  // Input clocks of a full period of timer A and timer B as loaded now.
  int32_t timer_a_period() const;
  int32_t timer_b_period() const;

  enum class eg_state : uint8_t { attack, decay, sustain, release };

  struct fm_operator {
    // Registers.
    uint8_t detune = 0;    // 3 bits: 1-3 up, 5-7 down
    uint8_t multiple = 0;  // 4 bits; 0 is one half
    uint8_t total_level = 0;
    uint8_t key_scale = 0;
    uint8_t attack_rate = 0;
    uint8_t decay_rate = 0;
    uint8_t sustain_rate = 0;
    uint8_t sustain_level = 0;
    uint8_t release_rate = 0;
    uint8_t ssg_eg = 0;  // bit 3 on, bit 2 attack, bit 1 alternate, bit 0 hold
    bool am_on = false;
    // Frequency of channel 3's operators in special mode.
    uint16_t special_fnum = 0;
    uint8_t special_block = 0;
    // Running state.
    uint32_t phase = 0;           // 20 bits; the top 10 index the sine
    int32_t attenuation = 0x3ff;  // 10 bits, 0 loudest, 0.09375 dB a step
    eg_state state = eg_state::release;
    bool key_register = false;  // held on by register 0x28
    bool key_csm = false;       // keyed on by timer A in CSM mode for one sample
    bool keyed = false;
    bool ssg_invert = false;
    bool ssg_held = false;
    int32_t output = 0;
  };

  struct fm_channel {
    uint16_t fnum = 0;  // 11 bits
    uint8_t block = 0;  // 3 bits
    uint8_t feedback = 0;
    uint8_t algorithm = 0;
    bool left = true;
    bool right = true;
    uint8_t am_sensitivity = 0;
    uint8_t pm_sensitivity = 0;
    int32_t feedback_history[2] = {0, 0};
    std::array<fm_operator, 4> op;  // in operator order S1, S2, S3, S4
  };

  // Inspection for tests and the board.
  const fm_channel& channel(int index) const { return channels_[index]; }
  uint8_t status() const { return status_; }

 private:
  void write_global(uint8_t address, uint8_t data);
  void write_channel(int part, uint8_t address, uint8_t data);
  void write_mode(uint8_t data);
  void set_key(fm_channel& channel, int op_index, bool on, bool csm);
  void update_key(fm_channel& channel, int op_index);
  int envelope_rate(const fm_channel& channel, int op_index, int rate) const;
  void clock_envelopes();
  void clock_envelope(fm_channel& channel, fm_operator& op, int op_index);
  int key_code(const fm_channel& channel, int op_index) const;
  uint32_t phase_step(const fm_channel& channel, int op_index, int pm_step) const;
  int32_t channel_output(int index, int pm_step, int am_value);

  opn2_owner owner_;
  const opn2_tables::tables& tables_;
  std::array<fm_channel, 6> channels_;
  uint8_t address_[2] = {0, 0};
  uint8_t fnum_latch_ = 0;          // A4-A6, taken by the next A0-A2
  uint8_t special_fnum_latch_ = 0;  // AC-AE, taken by the next A8-AA
  bool lfo_enabled_ = false;
  uint8_t lfo_rate_ = 0;
  uint8_t lfo_counter_ = 0;  // 7 bits, one LFO period
  uint32_t lfo_divider_ = 0;
  uint16_t timer_a_value_ = 0;
  uint8_t timer_b_value_ = 0;
  uint8_t mode_ = 0;  // register 0x27
  uint8_t status_ = 0;
  uint8_t dac_data_ = 0x80;
  bool dac_enabled_ = false;
  uint32_t eg_counter_ = 0;
  uint32_t eg_divider_ = 0;
  bool csm_pulse_ = false;
};
