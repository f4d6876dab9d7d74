// The MultiPCM sample chip: 28 slots playing 8-bit or 12-bit samples from a
// sample ROM with pitch, total level, panning, a four-stage envelope and two
// LFOs, mixed to one stereo 16-bit stream at clock / divider.
//
// Map of the folder:
//   multipcm.h     this interface, the chip's and the slots' state
//   tables.cpp     multipcm_device::start: the level, pitch, envelope and LFO tables
//   registers.cpp  reset, the ports, slot registers and sample headers
//   generate.cpp   the envelope step and multipcm_device::generate
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

// The chip's fixed parts: its sample reader, clock, slots, ports and tables.
class gew_pcm_device {
 public:
  // Reads the sample byte at a 22-bit address (the owner applies banks and
  // answers 0 beyond its ROM).
  using sample_reader = std::function<uint8_t(uint32_t address)>;

  struct slot {
    std::array<uint8_t, 11> regs{};
    bool playing = false;
    // Sample header. The loop and end points are held in 32 bits: an end of
    // 0x10000 (header bytes 0) must not wrap to 0.
    uint32_t start = 0;
    uint32_t loop = 0;
    uint32_t end = 0;
    uint8_t attack = 0, decay1 = 0, decay2 = 0, decay_level = 0, release = 0, key_rate_scale = 0;
    uint8_t lfo_byte = 0, amplitude_lfo = 0, format = 0;
    // Playback.
    uint32_t position = 0;  // 12 fraction bits
    uint8_t octave = 0;
    uint16_t pitch_index = 0;
    uint32_t step = 0;
    int32_t previous_sample = 0;
    // Level.
    uint8_t pan = 0;
    uint32_t total_level = 0;  // 12 fraction bits
    uint8_t destination_level = 0;
    int32_t total_level_step = 0;
    // Envelope.
    int32_t volume = 0;  // 16 fraction bits over a 10-bit index
    uint8_t envelope_state = 0;
    int32_t attack_rate = 0, decay1_rate = 0, decay2_rate = 0, release_rate = 0;
    int32_t envelope_decay_level = 0;
    // LFOs.
    uint8_t pitch_depth = 0, amplitude_depth = 0, lfo_frequency = 0;
    uint16_t pitch_phase = 0, amplitude_phase = 0;
    uint32_t pitch_phase_step = 0, amplitude_phase_step = 0;
    const int32_t* pitch_wave = nullptr;
    const int32_t* pitch_scale = nullptr;
    const int32_t* amplitude_wave = nullptr;
    const int32_t* amplitude_scale = nullptr;
  };

  gew_pcm_device(uint32_t clock, int slot_count, int divider, sample_reader reader);

  float output_rate() const { return rate_; }
  const slot& slot_state(int index) const { return slots_[index]; }

 protected:
  sample_reader reader_;
  uint32_t clock_;
  int slot_count_;
  int divider_;
  float rate_ = 0;
  std::vector<slot> slots_;
  int selected_slot_ = -1;
  uint8_t selected_register_ = 0;

  std::array<int32_t, 2048> left_pan_{};
  std::array<int32_t, 2048> right_pan_{};
  std::array<uint32_t, 1024> frequency_step_{};
  std::array<int32_t, 64> attack_rates_{};
  std::array<int32_t, 64> decay_rates_{};
  std::array<int32_t, 1024> linear_volume_{};
  std::array<int32_t, 2> total_level_steps_{};
  std::array<int32_t, 256> pitch_wave_{};
  std::array<int32_t, 256> amplitude_wave_{};
  std::array<std::array<int32_t, 256>, 8> pitch_scales_{};
  std::array<std::array<int32_t, 256>, 8> amplitude_scales_{};
};

class multipcm_device : public gew_pcm_device {
 public:
  using gew_pcm_device::gew_pcm_device;

  // Computes the output rate and the tables and allocates the slots.
  void start();
  // Stops every slot; registers, ports and tables stay.
  void reset();
  // Offset 0 data for the selected register of the selected slot, 1 slot
  // select, 2 register select, 3 ignored.
  void write(int offset, uint8_t data);
  // Renders `count` stereo samples.
  void generate(int16_t* left, int16_t* right, int count);

 private:
  void write_slot(slot& s, int reg, uint8_t data);
  void load_sample(slot& s);
  void key_on(slot& s);
  void set_pitch(slot& s);
  void set_lfo(slot& s, uint8_t written);
  void derive_envelope_rates(slot& s);
  int32_t envelope_factor(slot& s);
};
