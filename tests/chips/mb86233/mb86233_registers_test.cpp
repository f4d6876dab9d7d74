// Reset, the register map and its views, ports and the diagnostic lines.
#include <cfenv>
#include <cstdlib>

#include "mb86233_test_support.h"

namespace mb86233_test {
namespace {

TEST(mb86233_reset, sets_reset_values_and_keeps_bus_cycles_and_inputs) {
  mb86233_cpu cpu;
  scripted_bus bus(cpu);
  cpu.bus = &bus;
  // The junk values differ from the reset values, so a field that reset forgets shows up in the
  // comparison below.
  mb86233_register_record junk;
  junk.st = junk.a = junk.b = junk.d = junk.p = 0x12345678;
  junk.alu_mask = junk.alu_set = junk.alu_result = junk.alu_result2 = 0x9abcdef0;
  junk.prev_pc = junk.pc = junk.aux08 = junk.b0 = junk.b1 = junk.x0 = junk.x1 = 0x5555;
  junk.i0 = junk.i1 = -3;
  junk.modulo_mask = 0x3ff;
  junk.pc_stack = {1, 2, 3, 4};
  junk.aux3c = 9;
  junk.mode = 6;
  junk.repeat_count = junk.aux34 = junk.loop0 = junk.loop1 = 7;
  junk.shift_count = 9;
  junk.modulo_size = 7;
  junk.cycles_left = 77;
  junk.blocked = junk.stall = 1;
  junk.input_flags = {1, 0, 1, 1};
  cpu.load_state(junk);

  // A mode other than the usual one is set first; a reset that simply switched to round-to-nearest
  // would otherwise go unnoticed. The mode belongs to the host thread, so it is put back before
  // later tests run.
  std::fesetround(FE_UPWARD);
  cpu.reset();
  EXPECT_EQ(std::fegetround(), FE_UPWARD);
  std::fesetround(FE_TONEAREST);

  mb86233_register_record expected;
  // This value has both loop-expired bits set, in step with loop0 and loop1 starting at 1. Fields
  // not named here, such as pc, stall and blocked, must return to the record's defaults.
  expected.st = 0xf8000003;
  expected.modulo_mask = 7;
  expected.mode = 1;
  expected.repeat_count = expected.aux34 = expected.loop0 = expected.loop1 = 1;
  expected.cycles_left = 77;
  expected.input_flags = {1, 0, 1, 1};
  mb86233_register_record after;
  cpu.save_state(after);
  EXPECT_EQ(after, expected);
  // The bus pointer is not part of the register record, so it needs its own check.
  EXPECT_EQ(cpu.bus, &bus);
}

TEST(mb86233_state, save_and_load_copy_every_field) {
  mb86233_cpu cpu;
  // Apart from the one-bit style flags, the fields get different numbers, so two swapped in the
  // copy would show. The negative ones check that i0, i1 and cycles_left keep their sign.
  mb86233_register_record record;
  record.st = 1;
  record.a = 2, record.b = 3, record.d = 4, record.p = 5;
  record.alu_mask = 6, record.alu_set = 7, record.alu_result = 8, record.alu_result2 = 9;
  record.prev_pc = 10, record.pc = 11, record.aux08 = 12;
  record.b0 = 13, record.b1 = 14, record.x0 = 15, record.x1 = 16;
  record.i0 = -17, record.i1 = -18;
  record.modulo_mask = 19;
  record.pc_stack = {20, 21, 22, 23};
  record.aux3c = 24, record.mode = 25;
  record.repeat_count = 26, record.aux34 = 27, record.loop0 = 28, record.loop1 = 29;
  record.shift_count = 30, record.modulo_size = 31;
  record.cycles_left = -32;
  record.blocked = 1, record.stall = 1;
  record.input_flags = {33, 34, 35, 36};
  cpu.load_state(record);
  mb86233_register_record copy;
  cpu.save_state(copy);
  EXPECT_EQ(copy, record);
}

struct view_case {
  unsigned number;
  uint32_t word;
  uint32_t read;
};

class mb86233_views : public mb86233_dsp, public ::testing::WithParamInterface<view_case> {};

TEST_P(mb86233_views, read_each_data_register_through_its_view) {
  const view_case c = GetParam();
  // Each data register has three consecutive numbers: whole word, exponent, mantissa. For 0x1a,
  // (0x1a - 0x10) % 3 is 1, so base is 0x19, and (0x19 - 0x10) / 3 picks entry 3, which is d.
  const unsigned base = c.number - (c.number - 0x10) % 3;
  // The null entry covers 0x16 to 0x18, which have no register behind them. A case with one of
  // those numbers would write through a null pointer.
  uint32_t* words[] = {&cpu.a, &cpu.b, nullptr, &cpu.d, &cpu.p};
  for (uint32_t* word : words) {
    if (word) *word = 0;
  }
  uint32_t* target = words[(base - 0x10) / 3];
  *target = c.word;
  EXPECT_EQ(cpu.read_reg(c.number), c.read) << std::hex << c.number;
  EXPECT_EQ(cpu.read_reg(c.number + 0x40), c.read) << "only the low 6 bits count";
}

// Worked through for 0xc0a00000: bits 30 to 23 give exponent 0x81. The mantissa view puts the sign
// at bit 23 above the low 23 bits, 0x200000, making 0xa00000, and extends it to 0xffa00000.
INSTANTIATE_TEST_SUITE_P(
    views, mb86233_views,
    ::testing::Values(view_case{0x10, 0xc0a00000, 0xc0a00000}, view_case{0x11, 0xc0a00000, 0x81},
                      view_case{0x12, 0xc0a00000, 0xffa00000},
                      view_case{0x12, 0x40a00001, 0x00200001}, view_case{0x14, 0x3f800000, 0x7f},
                      view_case{0x15, 0xbfffffff, 0xffffffff}, view_case{0x1a, 0x00800000, 1},
                      view_case{0x1b, 0x7f800000, 0}, view_case{0x1d, 0xffffffff, 0xff},
                      view_case{0x1e, 0x80000000, 0xff800000}));

struct view_write_case {
  unsigned number;
  uint32_t before;
  uint32_t value;
  uint32_t after;
};

class mb86233_view_writes : public mb86233_dsp,
                            public ::testing::WithParamInterface<view_write_case> {};

TEST_P(mb86233_view_writes, write_each_view) {
  const view_write_case c = GetParam();
  // All four registers start alike, so the loop at the end can tell whether a write spilled into a
  // neighbour.
  cpu.a = cpu.b = cpu.d = cpu.p = c.before;
  cpu.write_reg(c.number, c.value);
  const uint32_t* target = c.number < 0x13   ? &cpu.a
                           : c.number < 0x19 ? &cpu.b
                           : c.number < 0x1c ? &cpu.d
                                             : &cpu.p;
  EXPECT_EQ(*target, c.after) << std::hex << c.number;
  for (const uint32_t* other : {&cpu.a, &cpu.b, &cpu.d, &cpu.p}) {
    if (other != target) {
      EXPECT_EQ(*other, c.before);
    }
  }
}

// An exponent write of 0x17f keeps 0x7f, which shifted up 23 places is 0x3f800000; with the old
// sign and mantissa, 0x80000001, that makes 0xbf800001. A mantissa write can also clear the sign:
// 0xff000002 has bit 23 clear, so 0xbf8fffff becomes 0x3f800002.
INSTANTIATE_TEST_SUITE_P(
    views, mb86233_view_writes,
    ::testing::Values(view_write_case{0x10, 0x11111111, 0xdeadbeef, 0xdeadbeef},
                      // The mantissa view's bit 23 becomes the sign; the exponent stays.
                      view_write_case{0x12, 0x3f800000, 0x00800001, 0xbf800001},
                      view_write_case{0x12, 0xbf8fffff, 0xff000002, 0x3f800002},
                      // The exponent view takes the low 8 bits only.
                      view_write_case{0x11, 0x80000001, 0x17f, 0xbf800001},
                      view_write_case{0x14, 0xffffffff, 0, 0x807fffff},
                      view_write_case{0x15, 0, 0x00ffffff, 0x807fffff},
                      view_write_case{0x19, 0, 5, 5}, view_write_case{0x1a, 0, 0x80, 0x40000000},
                      view_write_case{0x1b, 0x7f800000, 0x7fffff, 0x7fffffff},
                      view_write_case{0x1c, 1, 2, 2}, view_write_case{0x1d, 0, 0xff, 0x7f800000},
                      view_write_case{0x1e, 0x40000000, 0xffffff, 0xc07fffff}));

TEST_F(mb86233_dsp, control_registers_take_their_widths) {
  cpu.write_reg(0x00, 0x12345);
  cpu.write_reg(0x01, 0x1ffff);
  cpu.write_reg(0x02, 0xabcd);
  cpu.write_reg(0x03, 0x10001);
  // The index steps are signed 16-bit values: 0xfffe becomes -2, while 0x17fff loses bit 16 and
  // stays positive.
  cpu.write_reg(0x05, 0xfffe);
  cpu.write_reg(0x06, 0x17fff);
  cpu.write_reg(0x08, 0x123456);
  cpu.write_reg(0x1f, 0x1ff);
  cpu.write_reg(0x34, 0x2aa);
  cpu.write_reg(0x3c, 0x54321);
  EXPECT_EQ(cpu.b0, 0x2345);
  EXPECT_EQ(cpu.b1, 0xffff);
  EXPECT_EQ(cpu.x0, 0xabcd);
  EXPECT_EQ(cpu.x1, 1);
  EXPECT_EQ(cpu.i0, -2);
  EXPECT_EQ(cpu.i1, 0x7fff);
  EXPECT_EQ(cpu.aux08, 0x3456);
  EXPECT_EQ(cpu.shift_count, 0xff);
  EXPECT_EQ(cpu.aux34, 0xaa);
  EXPECT_EQ(cpu.aux3c, 0x4321);
  // Registers 0x05, 0x06, 0x08 and 0x3c are left out of the read-back because they can be written
  // but read as 0.
  EXPECT_EQ(cpu.read_reg(0x00), 0x2345u);
  EXPECT_EQ(cpu.read_reg(0x01), 0xffffu);
  EXPECT_EQ(cpu.read_reg(0x02), 0xabcdu);
  EXPECT_EQ(cpu.read_reg(0x03), 1u);
  EXPECT_EQ(cpu.read_reg(0x1f), 0xffu);
  EXPECT_EQ(cpu.read_reg(0x34), 0xaau);
}

TEST_F(mb86233_dsp, modulo_size_sets_the_index_mask) {
  // Each mask is (8 << size) - 1, and only the low three bits of the size count, so 8 gives 7
  // again.
  const uint16_t masks[8] = {7, 15, 31, 63, 127, 255, 511, 1023};
  for (unsigned size = 0; size < 16; ++size) {
    cpu.write_reg(0x0a, size);
    EXPECT_EQ(cpu.modulo_size, size & 7);
    EXPECT_EQ(cpu.modulo_mask, masks[size & 7]);
  }
}

TEST_F(mb86233_dsp, loop_counter_writes_set_expired_bit_only_for_one) {
  cpu.write_reg(0x0c, 0x105);
  cpu.write_reg(0x0d, 0x201);
  EXPECT_EQ(cpu.loop0, 5);
  EXPECT_EQ(cpu.loop1, 1);
  EXPECT_EQ(cpu.st & mb86233_st_loop0_expired, 0u);
  EXPECT_NE(cpu.st & mb86233_st_loop1_expired, 0u);
  EXPECT_EQ(cpu.read_reg(0x0c), 5u);
  EXPECT_EQ(cpu.read_reg(0x0d), 1u);
  cpu.write_reg(0x0c, 1);
  // Zero must clear the expired bit, because it starts a full run of 256 rather than a finished
  // loop.
  cpu.write_reg(0x0d, 0);
  EXPECT_NE(cpu.st & mb86233_st_loop0_expired, 0u);
  EXPECT_EQ(cpu.st & mb86233_st_loop1_expired, 0u);
}

TEST_F(mb86233_dsp, port_registers_reach_ports_0_to_15) {
  for (unsigned port = 0; port < 16; ++port) bus.ports[port] = 0x1000 + port;
  for (unsigned number = 0x20; number <= 0x2f; ++number) {
    EXPECT_EQ(cpu.read_reg(number), 0x1000 + number - 0x20);
    cpu.write_reg(number, number * 3);
  }
  // The assertion stops the test on a short log, before the loop indexes it. Each port leaves a
  // read at 2 * port and a write right after it.
  ASSERT_EQ(bus.log.size(), 32u);
  for (unsigned port = 0; port < 16; ++port) {
    EXPECT_EQ(bus.log[2 * port], (access{'g', port, 0x1000 + port}));
    EXPECT_EQ(bus.log[2 * port + 1], (access{'s', port, (port + 0x20) * 3}));
  }
}

// A bus that keeps the default port operations.
class plain_bus : public mb86233_bus {
 public:
  uint32_t program_read(uint16_t) override { return 0; }
  uint32_t data_read(uint16_t) override { return 0; }
  void data_write(uint16_t, uint32_t) override {}
  uint32_t io_read(uint16_t) override { return 0; }
  void io_write(uint16_t, uint32_t) override {}
};

TEST(mb86233_ports, default_port_operations_read_zero_and_ignore_writes) {
  plain_bus bus;
  mb86233_cpu cpu;
  cpu.bus = &bus;
  cpu.reset();
  // The write comes first so that the reads prove nothing was kept.
  cpu.write_reg(0x25, 0x1234);
  EXPECT_EQ(cpu.read_reg(0x25), 0u);
  EXPECT_EQ(cpu.read_reg(0x2f), 0u);
}

// Cores whose unimplemented forms are logged.
class mb86233_log_test : public mb86233_dsp {};

TEST_F(mb86233_log_test, unimplemented_registers_log_only_when_asked_and_change_nothing) {
  // The messages end with prev_pc, so it gets a recognisable value, and before the snapshot is
  // taken.
  cpu.prev_pc = 0x1a3;
  const mb86233_register_record before = registers();
  testing::internal::CaptureStderr();
  EXPECT_EQ(cpu.read_reg(0x05), 0u);
  cpu.write_reg(0x04, 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

  cpu.log_unhandled = true;
  testing::internal::CaptureStderr();
  EXPECT_EQ(cpu.read_reg(0x05), 0u);
  // The number is cut to six bits before it is reported, so 0x4f appears as 0f.
  EXPECT_EQ(cpu.read_reg(0x4f), 0u);
  cpu.write_reg(0x38, 0xdeadbeef);
  cpu.write_reg(0x0f, 5);  // ignored without a message
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "unimplemented read_reg(05) (1a3)\n"
            "unimplemented read_reg(0f) (1a3)\n"
            "unimplemented write_reg(38, deadbeef) (1a3)\n");
  EXPECT_EQ(registers(), before);
}

TEST_F(mb86233_log_test, every_register_number_is_readable_and_writable_without_harm) {
  // Unimplemented numbers read 0; nothing crashes for any number.
  for (unsigned number = 0; number < 0x40; ++number) {
    cpu.read_reg(number);
    cpu.write_reg(number, 0xffffffff);
  }
  // The loop above has just written all ones to these numbers, so a 0 here shows that reads ignore
  // even those that accept writes, such as 0x0a.
  const unsigned unimplemented_reads[] = {0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a, 0x0b,
                                          0x0e, 0x0f, 0x16, 0x17, 0x18, 0x30, 0x3c, 0x3f};
  for (unsigned number : unimplemented_reads) EXPECT_EQ(cpu.read_reg(number), 0u) << number;
}

}  // namespace
}  // namespace mb86233_test
