// The geometry coprocessor as the board runs it: either the MB86233 running the
// game's coprocessor program with the memories, tables and FIFOs around it
// (`xgu::lle`), or host functions that compute the same results from the
// words the main CPU pushes (`xgu::hle`). The board names them
// `karvex::xgu_lle` and `karvex::xgu_fifo`; its coprocessor window
// (machine/coprocessor_window.h) is the main CPU's view of both.
//
// Map of this folder:
//   xgu.h            this header
//   fifo.cpp         the high-level coprocessor's word FIFO
//   lle.cpp          the low-level coprocessor: construction, reset, running until
//                    blocked, the main CPU's FIFO-in push, statistics, state capture
//                    and restore
//   lle_bus.cpp      the DSP's bus: program RAM, RAM banks, FIFOs, shared RAM, the
//                    table ports and the data ROM
//   hle_support.cpp  the high-level functions' pops, pushes and angles
//   hle_scalar.cpp   arithmetic, angle, distance and scalar functions
//   hle_matrix.cpp   matrix, stack, slot and RAM functions
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <vector>

#include "chips/mb86233/mb86233.h"

namespace xgu {

// --- fifo.cpp ---

// A high-level coprocessor FIFO: unbounded, oldest word first.
struct fifo {
  std::function<void()> on_push;  // run after every push when set
  uint8_t underflow = 0;          // set by a pop from an empty FIFO; only a restore clears it
  std::deque<uint32_t> words;

  void push(uint32_t word);
  // The oldest word, or 0 with `underflow` set when empty.
  uint32_t pop();
};

// --- lle.cpp, lle_bus.cpp ---

// The low-level coprocessor: an MB86233 running the coprocessor program, its
// internal RAM banks, the shared RAM the main CPU also reaches, the FIFOs
// between the two processors and the lookup-table ports over the copro_tables
// and copro_data images (32-bit little-endian words).
class lle final : public mb86233_bus {
 public:
  static constexpr size_t program_words = 2048;
  static constexpr size_t bank_a_words = 256;
  static constexpr size_t bank_b_words = 512;
  static constexpr size_t shared_ram_words = 8192;
  static constexpr size_t port_count = 12;
  // Each access runs the core at most this many times this many cycles.
  static constexpr int run_slices = 64;
  static constexpr int32_t slice_cycles = 100000;

  // Port registers the DSP writes through io_write.
  enum port : size_t {
    shared_pointer0 = 0,  // to 3
    angle = 4,
    reciprocal_input = 5,
    inverse_sqrt_input = 6,
    atan_x = 7,
    atan_y = 8,
    atan_z = 9,
    atan_slope = 10,
    data_rom_bank = 11,
  };

  struct counters {
    uint64_t fifo_in_pushes = 0;   // by the main CPU
    uint64_t fifo_in_pops = 0;     // by the core
    uint64_t fifo_out_pushes = 0;  // by the core
    uint64_t fifo_out_pops = 0;    // by the main CPU
    uint64_t core_starved_reads = 0;
    uint64_t cpu_starved_reads = 0;
    uint64_t still_running = 0;  // accesses that ended with the core still running
    uint64_t largest_fifo_in_depth = 0;
    uint64_t largest_fifo_out_depth = 0;
    bool operator==(const counters&) const = default;
  };

  // A captured coprocessor; program RAM is not part of it (it never changes).
  struct state {
    mb86233_register_record registers;
    std::array<uint32_t, bank_a_words> bank_a{};
    std::array<uint32_t, bank_b_words> bank_b{};
    std::vector<uint32_t> shared_ram;
    std::array<uint32_t, port_count> ports{};
    std::vector<uint32_t> fifo_in;  // oldest first
    std::vector<uint32_t> fifo_out;
    counters counts;
  };

  struct statistics_record {
    uint64_t fifo_in_pushes = 0, fifo_in_pops = 0, fifo_out_pushes = 0, fifo_out_pops = 0;
    uint64_t core_starved_reads = 0, cpu_starved_reads = 0, still_running = 0;
    uint64_t fifo_in_depth = 0, fifo_out_depth = 0;
    uint64_t largest_fifo_in_depth = 0, largest_fifo_out_depth = 0;
    uint16_t pc = 0;
    uint8_t blocked = 0;
  };

  // --- lle.cpp ---

  // A coprocessor on the first 8192 bytes of `program` (zero beyond a shorter
  // image), with the board's table and data images (which must outlive it).
  // The core is reset, memories and FIFOs empty.
  lle(std::span<const uint8_t> program, const std::vector<uint8_t>& tables,
      const std::vector<uint8_t>& data);

  // Makes the board's low-level coprocessor in `installed` (replacing one it
  // had) when `program` holds more than 8191 bytes; false, changing nothing,
  // otherwise.
  static bool create(std::unique_ptr<lle>& installed, std::span<const uint8_t> program,
                     const std::vector<uint8_t>& tables, const std::vector<uint8_t>& data);

  // Machine reset: the core, both FIFOs, the counters, the port registers and
  // the shared RAM; program RAM and RAM banks A and B keep their contents.
  void reset();

  // Runs the core in slices until it waits for FIFO-in, at most 64 slices,
  // adding the cycles it used to `cycle_total`. False (after one line on
  // stderr) when it was still running.
  bool run_until_blocked(uint64_t& cycle_total);

  // A word from the main CPU onto FIFO-in.
  void push_fifo_in(uint32_t word);

  std::shared_ptr<state> capture() const;
  // Whether `saved` fits `coprocessor`: both null, or both there with a
  // shared RAM of the coprocessor's size (a wrong size is logged).
  static bool restorable(const lle* coprocessor, const state* saved);
  // False, changing nothing, when `saved` is not restorable; otherwise copies
  // the state back (nothing when both are null) and reports true.
  static bool restore(lle* coprocessor, const state* saved);

  // All zero without a coprocessor.
  static statistics_record statistics(const lle* coprocessor);

  // --- lle_bus.cpp: the core's bus ---

  uint32_t program_read(uint16_t address) override;
  // `program_ram`, which the core decodes once per word.
  std::span<const uint32_t> program_memory() override;
  uint32_t data_read(uint16_t address) override;
  void data_write(uint16_t address, uint32_t value) override;
  uint32_t io_read(uint16_t address) override;
  void io_write(uint16_t address, uint32_t value) override;

  // Word `index` of the copro_tables image; 0 beyond the image.
  uint32_t table_word(uint32_t index) const;

  mb86233_cpu core;
  // Written only before the first run; a later change of a word must be
  // followed by `core.program_written(address)`.
  std::array<uint32_t, program_words> program_ram{};
  std::array<uint32_t, bank_a_words> bank_a{};
  std::array<uint32_t, bank_b_words> bank_b{};
  std::vector<uint32_t> shared_ram = std::vector<uint32_t>(shared_ram_words);
  std::array<uint32_t, port_count> ports{};
  std::deque<uint32_t> fifo_in;   // main CPU to core
  std::deque<uint32_t> fifo_out;  // core to main CPU
  counters counts;

 private:
  uint32_t sine_port(uint32_t address) const;
  uint32_t arctangent_port() const;
  uint32_t reciprocal_port(uint32_t address) const;
  uint32_t inverse_sqrt_port(uint32_t address) const;
  uint32_t data_rom_word(uint32_t address) const;

  const std::vector<uint8_t>& tables_;
  const std::vector<uint8_t>& data_;
};

// --- hle_support.cpp, hle_scalar.cpp, hle_matrix.cpp ---

// Sine and cosine of a 16-bit angle (2π/65536 units), from the host's double
// precision rounded to float, exact at the quarter turns.
float angle_sin(uint32_t angle);
float angle_cos(uint32_t angle);

// The high-level coprocessor functions. Each pops its inputs from FIFO-in
// (a missing input counts as 0) and pushes its results onto FIFO-out, or
// changes the registers. The registers live where the owner keeps them (the
// board's fields); `registers` names them.
class hle {
 public:
  using matrix = std::array<float, 12>;  // rows r0, r1, r2, then the translation row t
  static constexpr size_t stack_size = 32;
  static constexpr size_t slot_count = 21;
  static constexpr size_t ram_words = 32768;

  struct registers {
    fifo& in;
    fifo& out;
    matrix& current;
    std::array<matrix, stack_size>& stack;
    int32_t& stack_depth;
    std::array<matrix, slot_count>& slots;
    float& scalar;
    uint16_t& read_pos;
    std::vector<uint32_t>& ram;  // ram_words words
    uint32_t& call66_count;
  };

  // Aborts when the RAM does not hold ram_words words.
  explicit hle(const registers& fields);

  // --- hle_support.cpp ---
  uint32_t pop();
  float pop_float();
  void push(uint32_t word);
  void push_float(float value);

  // --- hle_scalar.cpp ---
  void add();               // a, b -> a + b
  void sub();               // a, b -> a - b
  void mul();               // a, b -> a x b
  void div();               // a, b -> (1 / b) x a, 0 when b is zero
  void atan2();             // x, y -> angle of (x, y)
  void direction_angle();   // x1, y1, x2, y2 -> angle of (x1 - x2, y1 - y2)
  void sin();               // angle -> sine
  void cos();               // angle -> cosine
  void scaled_sin();        // angle, v -> v x sine
  void scaled_cos();        // angle, v -> v x cosine
  void distance3();         // two 3D points -> their distance
  void distance2();         // two 2D points -> their distance
  void closest_approach();  // x, y, z of P0, P1, Q0, Q1 -> least distance
  void scalar_load();       // v
  void scalar_read();       // -> the scalar's word
  void scalar_add();        // v: scalar = v + scalar
  void scalar_sub();        // v: scalar = scalar - v
  void scalar_mul();        // v: scalar = v x scalar
  void scalar_div();        // v: scalar = scalar / v
  void zeros6();            // 3 words -> 6 zero words
  void zeros4();            // 6 words -> 4 zero words
  void sqrt();              // v -> square root
  void nop();               // nothing
  void discard4();          // 4 words -> nothing
  void discard1();          // 1 word -> nothing

  // --- hle_matrix.cpp ---
  void stack_push();            // unless 32 are stacked
  void stack_pop();             // unless the stack is empty
  void load_matrix();           // e0-e11
  void stack_clear();           // depth 0
  void multiply_matrix();       // k0-k11: matrix = K x matrix
  void load_identity();         // matrix = identity
  void read_matrix();           // -> e0-e11
  void translate();             // x, y, z: t = x r0 + y r1 + z r2 + t
  void scale();                 // x, y, z: r0 x= x, r1 x= y, r2 x= z
  void rotate_x();              // angle
  void rotate_y();              // angle
  void rotate_z();              // angle
  void transform_point();       // x, y, z -> x r0 + y r1 + z r2 + t
  void slot_store();            // n: slot n = matrix
  void slot_load();             // n: matrix = slot n
  void slot_multiply();         // a, b: slot b = slot a x matrix
  void slot_read();             // n -> slot n (12 zero words above 20)
  void reset_rotation();        // rotation rows = identity, t kept
  void read_translation();      // -> e9, e10, e11
  void slots_to_ram();          // base: slots 0-15 to RAM at base + 16k
  void slots_from_ram();        // base: slots 0-15 from RAM at base + 16k
  void set_read_pos();          // v: read position = v - 0x8000
  void flatten_slots();         // slots 0-15 taken with a zero middle component
  void load_matrix_from_ram();  // base: matrix = RAM words base to base + 11
  void translate_from_ram();    // translate by the RAM words at the read position
  void translate_echo();        // x, y, z, w4-w8: translate, -> z, w4-w8
  void set_read_pos_odd();      // v: read position = v - 0x7fff

  const registers& fields() const { return r_; }

 private:
  // t = x r0 + y r1 + z r2 + t
  void translate_by(float x, float y, float z);
  uint32_t& ram_word(uint32_t address) { return r_.ram[address & (ram_words - 1)]; }

  registers r_;
};

}  // namespace xgu
