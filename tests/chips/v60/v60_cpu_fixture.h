// A CPU on the flat test bus, with a program laid down by the test assembler.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "chips/v60/v60.h"
#include "v60_encoder.h"
#include "v60_test_bus.h"

namespace v60_test {

inline constexpr uint32_t program_origin = 0x1000;
inline constexpr uint32_t stack_top = 0x8000;

class cpu_fixture : public ::testing::Test {
 protected:
  cpu_fixture() {
    cpu.reset();
    bus.stall_flag = &cpu.m_input_stall;
    cpu.m_reg[v60_reg::pc] = program_origin;
    cpu.m_reg[v60_reg::sp] = stack_top;
  }

  // Loads the program and points PC at its first instruction.
  void load(const assembler& program) {
    bus.load(program.origin(), program.bytes());
    cpu.m_reg[v60_reg::pc] = program.origin();
  }

  // Runs n instructions with step().
  void steps(int n) {
    for (int i = 0; i < n; ++i) cpu.step();
  }

  // Steps the instruction at program_origin, which must halt the CPU with
  // `message`: kept, logged once, PC left on the instruction, and a second
  // step runs nothing. The halt is cleared again afterwards.
  void expect_halt_on_step(const std::string& message) {
    cpu.m_reg[v60_reg::pc] = program_origin;
    testing::internal::CaptureStderr();
    cpu.step();
    cpu.step();
    const std::string logged = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(cpu.halted()) << message;
    EXPECT_EQ(cpu.halt_message(), message);
    EXPECT_EQ(logged, "v60: halted: " + message + "\n");
    EXPECT_EQ(cpu.m_reg[v60_reg::pc], program_origin) << message;
    cpu.clear_halt();
  }

  void set_flags(int cy, int ov, int s, int z) {
    cpu.m_cy = static_cast<uint8_t>(cy);
    cpu.m_ov = static_cast<uint8_t>(ov);
    cpu.m_s = static_cast<uint8_t>(s);
    cpu.m_z = static_cast<uint8_t>(z);
  }

  // The flags as "CY OV S Z" digits, e.g. "1001".
  std::string flags() const {
    std::string f;
    for (uint8_t flag : {cpu.m_cy, cpu.m_ov, cpu.m_s, cpu.m_z}) f += flag ? '1' : '0';
    return f;
  }

  test_bus bus;
  v60_cpu cpu{bus};
};

}  // namespace v60_test
