// Test fixtures for the MB86233 core: a scripted bus with an access log, a
// table-driven instruction encoder and float results computed independently
// of the core (in double precision, rounded to float per step).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

#include "chips/mb86233/mb86233.h"

namespace mb86233_test {

// One bus access other than an instruction fetch.
struct access {
  char kind;  // 'p' program, 'r'/'w' data, 'i'/'o' io, 'g'/'s' port get/set
  uint32_t address;
  uint32_t value;
  bool operator==(const access&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const access& a) {
  return out << a.kind << "(" << std::hex << a.address << "," << a.value << ")";
}

// Flat program, data and io spaces; data reads at `fifo_address` pop
// `fifo_in` and stall when it is empty.
class scripted_bus : public mb86233_bus {
 public:
  static constexpr uint16_t fifo_address = 0x100;

  explicit scripted_bus(mb86233_cpu& cpu) : cpu_(cpu) {}

  std::vector<uint32_t> program = std::vector<uint32_t>(0x10000);
  std::vector<uint32_t> data = std::vector<uint32_t>(0x10000);
  std::vector<uint32_t> io = std::vector<uint32_t>(0x10000);
  std::deque<uint32_t> fifo_in;
  uint32_t ports[32] = {};
  std::vector<access> log;
  // Offers `program` to the core to decode once per word.
  bool offer_program = false;

  std::span<const uint32_t> program_memory() override {
    if (!offer_program) return {};
    return program;
  }

  uint32_t program_read(uint16_t address) override {
    // The fetch happens while pc still equals prev_pc; program reads of the
    // move forms come after pc has advanced.
    if (cpu_.pc != cpu_.prev_pc) log.push_back({'p', address, program[address]});
    return program[address];
  }
  uint32_t data_read(uint16_t address) override {
    if (address == fifo_address) {
      if (fifo_in.empty()) {
        cpu_.stall = cpu_.blocked = 1;
        log.push_back({'r', address, 0});
        return 0;
      }
      const uint32_t value = fifo_in.front();
      fifo_in.pop_front();
      log.push_back({'r', address, value});
      return value;
    }
    log.push_back({'r', address, data[address]});
    return data[address];
  }
  void data_write(uint16_t address, uint32_t value) override {
    log.push_back({'w', address, value});
    data[address] = value;
  }
  uint32_t io_read(uint16_t address) override {
    log.push_back({'i', address, io[address]});
    return io[address];
  }
  void io_write(uint16_t address, uint32_t value) override {
    log.push_back({'o', address, value});
    io[address] = value;
  }
  uint32_t port_read(uint32_t port) override {
    log.push_back({'g', port, ports[port & 31]});
    return ports[port & 31];
  }
  void port_write(uint32_t port, uint32_t value) override {
    log.push_back({'s', port, value});
    ports[port & 31] = value;
  }

 private:
  mb86233_cpu& cpu_;
};

// Instruction forms and their field layouts, fields in the order `encode`
// takes them.
enum class form {
  lab,                 // operation, sub, f1, f2
  move,                // operation, sub, f1, f2
  mode,                // sub, value
  immediate,           // select, value
  control,             // operation, sub, low 17 bits
  register_immediate,  // register, value
  branch,              // condition, sub, low 17 bits
  branch_not,          // condition, sub, low 17 bits (type 0x3f)
};

struct field_layout {
  unsigned shift, width;
};

struct form_layout {
  form which;
  uint32_t type;
  std::vector<field_layout> fields;
};

inline const std::vector<form_layout>& form_layouts() {
  static const std::vector<form_layout> layouts = {
      {form::lab, 0x00, {{21, 5}, {18, 3}, {0, 9}, {9, 9}}},
      {form::move, 0x07, {{21, 5}, {18, 3}, {0, 9}, {9, 9}}},
      {form::mode, 0x0d, {{17, 3}, {0, 16}}},
      {form::immediate, 0x0e, {{24, 2}, {0, 24}}},
      {form::control, 0x0f, {{20, 5}, {17, 3}, {0, 17}}},
      {form::register_immediate, 0x10, {{24, 6}, {0, 24}}},
      {form::branch, 0x2f, {{20, 5}, {17, 3}, {0, 17}}},
      {form::branch_not, 0x3f, {{20, 5}, {17, 3}, {0, 17}}},
  };
  return layouts;
}

// Values wider than their field are a mistake in the test, not truncated.
inline uint32_t encode(form which, std::initializer_list<uint32_t> values) {
  for (const form_layout& layout : form_layouts()) {
    if (layout.which != which) continue;
    EXPECT_EQ(values.size(), layout.fields.size());
    uint32_t word = layout.type << 26;
    auto field = layout.fields.begin();
    for (uint32_t value : values) {
      if (field == layout.fields.end()) break;
      EXPECT_LT(uint64_t{value}, uint64_t{1} << field->width) << "field too wide";
      word |= (value & ((uint64_t{1} << field->width) - 1)) << field->shift;
      ++field;
    }
    return word;
  }
  ADD_FAILURE() << "no layout";
  return 0;
}

// Common words.
inline uint32_t lab(unsigned op, unsigned sub, unsigned f1, unsigned f2) {
  return encode(form::lab, {op, sub, f1, f2});
}
inline uint32_t move(unsigned op, unsigned sub, unsigned f1, unsigned f2) {
  return encode(form::move, {op, sub, f1, f2});
}
// Operation only (type 0x0f sub 1): the immediate group takes effect.
inline uint32_t operation(unsigned op) {
  return encode(form::control, {op, 1, 0});
}
// A move between two unused bank-B words: carries `op` with full write-back.
inline uint32_t with_delayed(unsigned op) {
  return move(op, 3, 0x7f, 0x7f);
}
inline uint32_t set_register(unsigned reg, uint32_t value) {
  return encode(form::register_immediate, {reg, value & 0xffffff});
}
inline uint32_t jump(unsigned cond, uint16_t target) {
  return encode(form::branch, {cond, 0, target});
}
inline uint32_t set_mode_word(uint16_t mode) {
  return encode(form::mode, {5, mode});
}
// A word that changes nothing: a branch that is never taken.
inline uint32_t nop() {
  return encode(form::branch_not, {0x16, 0, 0});
}

// Address fields.
inline unsigned direct(unsigned address) {
  return address & 0x7f;
}

// Register numbers.
inline constexpr unsigned reg_a = 0x10, reg_b = 0x13, reg_d = 0x19, reg_p = 0x1c;

// A core on a scripted bus, reset, with `program` placed at address 0.
class mb86233_dsp : public ::testing::Test {
 protected:
  mb86233_dsp() {
    std::fill(bus.program.begin(), bus.program.end(), nop());
    cpu.bus = &bus;
    cpu.reset();
  }
  void load(const std::vector<uint32_t>& words, uint16_t at = 0) {
    for (size_t n = 0; n < words.size(); ++n) bus.program[static_cast<uint16_t>(at + n)] = words[n];
  }
  mb86233_register_record registers() const {
    mb86233_register_record record;
    cpu.save_state(record);
    return record;
  }

  mb86233_cpu cpu;
  scripted_bus bus{cpu};
};

// Rounding as the DSP's `mode` bits 1-2 name it.
enum rounding : int { nearest = 0, upward = 1, downward = 2, toward_zero = 3 };

inline uint16_t mode_for(int rounding) {
  return static_cast<uint16_t>(rounding << 1);
}

// `nearest_value` is the correctly rounded-to-nearest float of some exact
// value whose difference from it has the sign `error_sign`; gives the float
// the other rounding directions make of the same exact value.
inline float directed(float nearest_value, int error_sign, int rounding) {
  if (error_sign == 0 || std::isnan(nearest_value)) return nearest_value;
  switch (rounding) {
    case upward:
      return error_sign > 0 ? std::nextafter(nearest_value, INFINITY) : nearest_value;
    case downward:
      return error_sign < 0 ? std::nextafter(nearest_value, -INFINITY) : nearest_value;
    case toward_zero:
      if ((nearest_value > 0 && error_sign < 0) || (nearest_value < 0 && error_sign > 0))
        return std::nextafter(nearest_value, 0.0f);
      return nearest_value;
    default:
      return nearest_value;
  }
}

inline int sign_of(double value) {
  return (value > 0) - (value < 0);
}

// A double that holds the exact result (sums and products of floats of
// similar size), rounded to float under `rounding`.
inline float round_exact(double exact, int rounding) {
  const float nearest_value = static_cast<float>(exact);
  return directed(nearest_value, sign_of(exact - nearest_value), rounding);
}

// x / y rounded under `rounding`; the residual x - q*y is exact in double.
inline float round_quotient(float x, float y, int rounding) {
  const float q = static_cast<float>(static_cast<double>(x) / y);
  if (!std::isfinite(q) || y == 0) return q;
  const double residual = static_cast<double>(x) - static_cast<double>(q) * y;
  return directed(q, sign_of(residual) * sign_of(y), rounding);
}

inline uint32_t bits(float value) {
  return std::bit_cast<uint32_t>(value);
}
inline float value_of(uint32_t word) {
  return std::bit_cast<float>(word);
}

}  // namespace mb86233_test
