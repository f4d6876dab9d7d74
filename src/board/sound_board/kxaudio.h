// The sound board: a 68000 running the sound program with 64 KB of RAM, two
// MultiPCM sample chips, one OPN2 FM chip and, when the ROM set has one, the
// MPEG sound board, mixed to 48 kHz stereo. The main board feeds it command
// bytes over the serial link, takes its reply bytes, and runs it one
// scanline at a time.
//
// Map of the folder:
//   kxaudio.h        this interface
//   kxaudio.cpp      construction, reset, the current board, the FM timers, the run
//                    loop and the mix
//   memory_map.cpp   the 68000's memory map, the bus it hands the core and the sample
//                    banks
//   idle_skip.cpp    finding and skipping the sound program's idle loops
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <thread>
#include <vector>

#include "base/switches/switch_record.h"
#include "chips/m68k/bus.h"
#include "chips/multipcm/multipcm.h"
#include "chips/opn2/opn2.h"

// The MPEG sound board as the mix sees it: it takes the 68000's reply bytes
// as commands and produces float stereo at 32 kHz.
class kxaudio_mpeg_input {
 public:
  virtual ~kxaudio_mpeg_input() = default;
  virtual void reset() = 0;
  virtual void command(uint8_t byte) = 0;
  // Runs for `microseconds` and appends its samples to both channels.
  virtual void run(double microseconds, std::vector<float>& left, std::vector<float>& right) = 0;
};

class kxaudio {
 public:
  static constexpr int output_rate = 48000;
  static constexpr double cpu_clock = 10000000.0;
  static constexpr uint32_t fm_clock = 8000000;
  static constexpr double mpeg_rate = 32000.0;

  // The sound program, first and second sample images; the main board owns
  // them and outlives this board. The switches are the machine's.
  kxaudio(std::vector<unsigned char>& program, std::vector<unsigned char>& samples1,
          std::vector<unsigned char>& samples2, const sound_switches& switches = {});
  ~kxaudio();
  kxaudio(const kxaudio&) = delete;
  kxaudio& operator=(const kxaudio&) = delete;

  // Makes the MPEG sound board on its program and data images (copied), or
  // takes any other MPEG input.
  void attach_mpeg_board(std::vector<unsigned char>& program, std::vector<unsigned char>& data);
  void attach_mpeg_input(std::unique_ptr<kxaudio_mpeg_input> input);
  bool has_mpeg_board() const { return mpeg_ != nullptr; }

  // Back to the power-on state: RAM, both byte queues, the latch, the banks,
  // the chips and the 68000. The sample streams and time carries stay.
  void reset();

  // Runs the board for `microseconds` and appends its interleaved stereo
  // samples (left, then right) at 48 kHz to `out`.
  void run(double microseconds, std::vector<int16_t>& out);

  // Loads this board's 68000 state, bus and pages into this thread's core.
  void make_current();
  // Interrupt level 2 while a command byte is latched, else 0.
  void update_irq();

  // The 68000's view of the board (24-bit addresses).
  uint8_t read8(uint32_t address);
  uint16_t read16(uint32_t address);
  void write8(uint32_t address, uint8_t data);
  void write16(uint32_t address, uint16_t data);

  // Idle-loop skipping.
  void find_idle_loops();
  void arm_idle_loops();
  void skip_idle(uint32_t pc);

  // Bytes from the main board, oldest first (the main board appends).
  std::deque<uint8_t> command_queue;
  // Bytes to the main board, oldest first (the main board takes the front).
  std::deque<uint8_t> reply_queue;
  // Mix gains of the music and the effects, as the host set them.
  float music_gain = 1.0f;
  float effects_gain = 1.0f;

  // The FM chip on the board's timers. A timer's countdown is in FM input
  // clocks, -1 while stopped.
  class ym_glue {
   public:
    ym_glue() : chip({this, count_down}) {}
    // The chip holds this glue as its owner.
    ym_glue(const ym_glue&) = delete;
    ym_glue& operator=(const ym_glue&) = delete;
    // One FM sample, then both timers by one sample's clocks.
    void step(int32_t* out);
    opn2 chip;
    int64_t countdown[2] = {-1, -1};

   private:
    static void count_down(void* glue, int timer, int32_t duration) {
      static_cast<ym_glue*>(glue)->countdown[timer] = duration;
    }
  };

  struct idle_loop {
    uint8_t kind = 0;  // 0 table scan, 1 FM status poll
    uint32_t pc = 0;
    uint8_t bit = 0;
    int16_t displacement = 0;
    uint32_t stride = 0;
    int32_t cycles_per_iteration = 0;
    uint64_t run_pass = 0;
    uint64_t bus_activity = 0;
    int32_t used = 0;
    bool next_entry_clear = false;
    uint32_t a4 = 0, d4 = 0;
    std::array<uint32_t, 17> registers{};
  };

  // Inspection.
  const std::vector<idle_loop>& idle_loops() const { return idle_loops_; }
  bool idle_skip_enabled() const { return idle_skip_enabled_; }
  uint64_t skipped_cycles_total() const { return skipped_total_; }
  const ym_glue& fm() const { return ym_; }
  const multipcm_device& pcm(int index) const { return index == 0 ? pcm1_ : pcm2_; }
  int latch() const { return latch_; }

 private:
  uint8_t read_sample(int chip, uint32_t address) const;
  void write_byte(uint32_t address, uint8_t data);
  void save_context();
  void set_memory_pages();
  void set_bus();
  void mix(int count, std::vector<int16_t>& out);

  std::vector<unsigned char>& program_;
  std::vector<unsigned char>& samples1_;
  std::vector<unsigned char>& samples2_;
  std::vector<uint8_t> ram_;
  multipcm_device pcm1_;
  multipcm_device pcm2_;
  ym_glue ym_;
  std::unique_ptr<kxaudio_mpeg_input> mpeg_;
  uint8_t bank1_ = 0, bank2_ = 0;
  int latch_ = -1;

  double cycle_carry_ = 0, pcm_carry_ = 0, fm_carry_ = 0, output_carry_ = 0;
  // The sample streams waiting for resampling; the MPEG pair is the place
  // for a further source.
  std::vector<float> pcm_left_, pcm_right_, fm_left_, fm_right_, mpeg_left_, mpeg_right_;
  double pcm_position_ = 0, fm_position_ = 0, mpeg_position_ = 0;
  std::vector<int16_t> pcm1_left_, pcm1_right_, pcm2_left_, pcm2_right_;

  std::vector<uint8_t> context_;
  std::thread::id live_on_;
  static thread_local kxaudio* current_;
  m68k_memory_pages pages_{};
  m68k_bus bus_{};

  bool idle_skip_enabled_ = true;
  std::vector<idle_loop> idle_loops_;
  uint64_t run_pass_ = 0;
  uint64_t bus_activity_ = 0;
  int64_t skipped_this_run_ = 0;
  uint64_t skipped_total_ = 0;
};
