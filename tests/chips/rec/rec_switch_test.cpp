// The coroutine switch keeps every callee-saved register, MXCSR and the x87
// control word on both sides, and a fresh frame starts its entry with the
// alignment and control words of a normal function call.
#include <gtest/gtest.h>

#include <cstdint>

#include "chips/rec/rec.h"

extern "C" {
void rec_probe_switch(void** save, void* const* load, const uint64_t* in, uint64_t* out);
void rec_probe_clobber_and_switch(void** save, void* const* load);
void rec_probe_entry(void* argument);
void rec_probe_entry_body(void* argument);
uint64_t rec_probe_entry_rsp;
}

namespace rec_switch_test {

void* host_sp = nullptr;
void* coroutine_sp = nullptr;

struct observed {
  void* argument = nullptr;
  uint32_t entry_mxcsr = 0;
  uint16_t entry_control_word = 0;
  uint32_t resumed_mxcsr = 0;
  uint16_t resumed_control_word = 0;
};
observed seen;

uint32_t read_mxcsr() {
  uint32_t value;
  asm volatile("stmxcsr %0" : "=m"(value));
  return value;
}
void write_mxcsr(uint32_t value) {
  asm volatile("ldmxcsr %0" : : "m"(value));
}
uint16_t read_control_word() {
  uint16_t value;
  asm volatile("fnstcw %0" : "=m"(value));
  return value;
}
void write_control_word(uint16_t value) {
  asm volatile("fldcw %0" : : "m"(value));
}

}  // namespace rec_switch_test

// Runs on the coroutine: notes what it started with, puts its own control
// words in place and trashes the callee-saved registers at every switch back.
extern "C" void rec_probe_entry_body(void* argument) {
  using namespace rec_switch_test;
  seen.argument = argument;
  seen.entry_mxcsr = read_mxcsr();
  seen.entry_control_word = read_control_word();
  write_mxcsr(0x7f80);         // round toward zero
  write_control_word(0x0c7f);  // round toward zero
  for (;;) {
    rec_probe_clobber_and_switch(&coroutine_sp, &host_sp);
    seen.resumed_mxcsr = read_mxcsr();
    seen.resumed_control_word = read_control_word();
  }
}

namespace rec_switch_test {

TEST(rec_switch_test, KeepsRegistersAndControlWordsAndStartsAligned) {
  rec::coroutine_stack stack;
  stack.map();
  int marker = 0;
  rec::make_context(coroutine_sp, stack.bottom(), rec::coroutine_stack::size, &rec_probe_entry,
                    &marker);
  auto top = reinterpret_cast<uintptr_t>(stack.bottom()) + rec::coroutine_stack::size;
  EXPECT_EQ(reinterpret_cast<uintptr_t>(coroutine_sp) % 16, 0u);
  EXPECT_LE(reinterpret_cast<uintptr_t>(coroutine_sp), top);

  uint32_t host_mxcsr = read_mxcsr();
  uint16_t host_control_word = read_control_word();
  const uint64_t in[6] = {0x0123456789abcdefu, 0x1122334455667788u, 0xdeadbeefcafef00du,
                          0x0f0e0d0c0b0a0908u, 0x8000000000000001u, 0x7fffffffffffffffu};
  for (int round = 0; round < 3; ++round) {
    uint64_t out[6] = {};
    rec_probe_switch(&host_sp, &coroutine_sp, in, out);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(out[i], in[i]) << "register " << i << " round " << round;
    EXPECT_EQ(read_mxcsr(), host_mxcsr);
    EXPECT_EQ(read_control_word(), host_control_word);
  }
  EXPECT_EQ(seen.argument, &marker);
  EXPECT_EQ(seen.entry_mxcsr, 0x1f80u);
  EXPECT_EQ(seen.entry_control_word, 0x037f);
  EXPECT_EQ(seen.resumed_mxcsr, 0x7f80u);
  EXPECT_EQ(seen.resumed_control_word, 0x0c7f);
  // A function entered by a call sees RSP + 8 on a 16-byte boundary.
  EXPECT_EQ((rec_probe_entry_rsp + 8) % 16, 0u);
  EXPECT_LT(rec_probe_entry_rsp, top);
  EXPECT_GE(rec_probe_entry_rsp, top - 64);
}

TEST(rec_switch_test, StackOverflowHitsTheGuardPage) {
  rec::coroutine_stack stack;
  stack.map();
  volatile unsigned char* below = stack.bottom() - 1;
  stack.bottom()[0] = 1;  // the lowest byte of the stack is usable
  EXPECT_DEATH(*below = 1, "");
}

}  // namespace rec_switch_test
