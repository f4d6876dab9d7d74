// Address generators and the load (type 0x00) and move (type 0x07) forms,
// checked through the access log.
#include "chips/mb86233/execute.h"
#include "mb86233_test_support.h"

namespace mb86233_test {
namespace {

// Checks which handler sampled instruction words reach, then runs single load and move words on
// the scripted bus and compares its access log with the expected addresses and values. A test
// presets registers and memory, places its words at address 0 and steps the core with run; the log
// shows which space was touched and in what order, the registers show what was kept. Instruction
// fetches stay out of the log because pc still equals prev_pc at that point. Resetting the core
// leaves the bus alone, so tests that loop over cases clear the log themselves.
TEST(mb86233_decode, rows_do_not_overlap_and_every_word_has_a_handler) {
  std::array<int, 64> claims{};
  for (const mb86233::decode_row& row : mb86233::decode_rows) {
    ASSERT_LE(row.first_type, row.last_type);
    ASSERT_LT(row.last_type, 64);
    EXPECT_NE(row.run == nullptr, row.by_operation == nullptr) << "one handler or a family";
    for (unsigned type = row.first_type; type <= row.last_type; ++type) ++claims[type];
  }
  // Every word of a type reaches its row's handler, specialised by the
  // operation field where the form carries one.
  for (uint32_t high = 0; high < 4096; ++high) {
    // The twelve high bits cover the type in bits 26 to 31 and a five-bit operation field starting
    // at bit 20 or 21, the two places the encoder puts it. The low 20 bits keep one pattern.
    const uint32_t word = (high << 20) | 0x5a5a5;
    const unsigned type = word >> 26;
    const mb86233::handler found = mb86233::handlers[mb86233::decode_index({word})];
    mb86233::handler expected = mb86233::unimplemented_type;
    for (const mb86233::decode_row& row : mb86233::decode_rows) {
      if (type < row.first_type || type > row.last_type) continue;
      expected =
          row.by_operation ? (*row.by_operation)[(word >> row.operation_shift) & 0x1f] : row.run;
    }
    EXPECT_EQ(found, expected) << std::hex << word;
  }
  // The search above keeps the last matching row, so two overlapping rows could pass there; these
  // counts catch them.
  for (unsigned type = 0; type < 64; ++type) EXPECT_LE(claims[type], 1) << type;
  EXPECT_EQ(claims[0x01] + claims[0x20] + claims[0x3e], 0);
}

struct address_case {
  const char* name;
  unsigned field;
  uint16_t base, index;
  int16_t increment;
  unsigned modulo_size;
  uint16_t address;
  uint16_t index_after;
};

// In field 0x085 the low seven bits are a displacement: 0x100 + 0x20 + 5 = 0x125. From 0x180 up
// the low five bits are a signed step, so 0x1f is -1 and 0x10 is -16. Masking turns index 0x2d
// into 5 with size 0 and into 0x0d with size 2, but the step applies to the whole index: 0x2d - 16
// = 0x1d. The wrapping sum is 0xff90 + 0x70 + 0x7f = 0x1007f, cut to 0x007f.
const address_case address_cases[] = {
    {"direct", 0x05a, 0x100, 0x20, 4, 0, 0x5a, 0x20},
    {"base index displacement", 0x085, 0x100, 0x20, 4, 0, 0x125, 0x20},
    {"base index displacement, add increment", 0x105, 0x100, 0x20, -4, 0, 0x125, 0x1c},
    {"base plus index, step +3", 0x183, 0x100, 0x20, 4, 0, 0x120, 0x23},
    {"index only, step -1", 0x1bf, 0x100, 0x20, 4, 0, 0x20, 0x1f},
    {"base plus masked index, step -16", 0x1d0, 0x100, 0x2d, 4, 0, 0x105, 0x1d},
    {"masked index with size 2", 0x1e0, 0x100, 0x2d, 4, 2, 0x0d, 0x2d},
    {"sums wrap at 16 bits", 0x17f, 0xff90, 0x70, 0x10, 0, 0x007f, 0x80},
    {"index wraps", 0x19f, 0, 0, 4, 0, 0, 0xffff},
};

class mb86233_addresses : public mb86233_dsp, public ::testing::WithParamInterface<address_case> {};

// Equal registers on both sides let one row check generator 0 as the source and generator 1 as the
// destination. No row may resolve to 0x100, where the bus pops its FIFO instead of reading data.
TEST_P(mb86233_addresses, both_generators_make_the_same_address) {
  const address_case c = GetParam();
  cpu.write_reg(0x0a, c.modulo_size);
  cpu.b0 = cpu.b1 = c.base;
  cpu.x0 = cpu.x1 = c.index;
  cpu.i0 = cpu.i1 = c.increment;
  bus.data[c.address] = 0x1234;
  // mov sub 0: data[A0 f1] -> io[A1 f2], the same field for both generators.
  load({move(0, 0, c.field, c.field)});
  EXPECT_EQ(cpu.run(1), 1);
  ASSERT_EQ(bus.log.size(), 2u);
  EXPECT_EQ(bus.log[0], (access{'r', c.address, 0x1234}));
  EXPECT_EQ(bus.log[1], (access{'o', c.address, 0x1234}));
  EXPECT_EQ(cpu.x0, c.index_after);
  EXPECT_EQ(cpu.x1, c.index_after);
}

INSTANTIATE_TEST_SUITE_P(fields, mb86233_addresses, ::testing::ValuesIn(address_cases),
                         [](const auto& info) {
                           std::string name = info.param.name;
                           // GoogleTest accepts only letters, digits and underscores in parameter
                           // names, and the names must still differ after the replacement.
                           for (char& c : name) {
                             if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

TEST_F(mb86233_dsp, generators_use_their_own_registers) {
  cpu.b0 = 0x10, cpu.x0 = 1, cpu.i0 = 2;
  cpu.b1 = 0x40, cpu.x1 = 3, cpu.i1 = 5;
  load({move(0, 0, 0x100, 0x100)});  // b + x, then x += i, on each side
  cpu.run(1);
  // Each side has its own values, so a mix-up shows: 0x10 + 1 = 0x11 with x0 going to 1 + 2, and
  // 0x40 + 3 = 0x43 with x1 going to 3 + 5.
  EXPECT_EQ(bus.log[0].address, 0x11u);
  EXPECT_EQ(bus.log[1].address, 0x43u);
  EXPECT_EQ(cpu.x0, 3);
  EXPECT_EQ(cpu.x1, 8);
}

// The log lists the read for a first and the read for b second; the test takes the expected
// register values from those two entries.
struct lab_case {
  unsigned sub;
  std::vector<access> log;
};

TEST_F(mb86233_dsp, load_a_and_b_forms) {
  const lab_case cases[] = {
      {0, {{'r', 0x05, 0xa5}, {'i', 0x06, 0xb6}}},
      {1, {{'r', 0x05, 0xa5}, {'i', 0x06, 0xb6}}},
      {3, {{'r', 0x05, 0xa5}, {'r', 0x206, 0xc6}}},
      {4, {{'r', 0x205, 0xc5}, {'r', 0x06, 0xa6}}},
  };
  for (const lab_case& c : cases) {
    cpu.reset();
    bus.log.clear();
    // Every location holds a different value, so a read from the wrong space fails even at the
    // right offset. Bank B starts at 0x200 in data space, which turns offset 6 into 0x206.
    bus.data[0x05] = 0xa5, bus.data[0x06] = 0xa6;
    bus.data[0x205] = 0xc5, bus.data[0x206] = 0xc6;
    bus.io[0x06] = 0xb6;
    load({lab(0, c.sub, direct(5), direct(6))});
    EXPECT_EQ(cpu.run(1), 1);
    EXPECT_EQ(bus.log, c.log) << "sub " << c.sub;
    EXPECT_EQ(cpu.a, c.log[0].value);
    EXPECT_EQ(cpu.b, c.log[1].value);
  }
}

TEST_F(mb86233_dsp, unhandled_load_forms_load_nothing_but_run_their_operation) {
  for (unsigned sub : {2u, 5u, 6u, 7u}) {
    cpu.reset();
    bus.log.clear();
    cpu.a = 0x0f0, cpu.d = 0x00f;
    // The result 0x0f0 | 0x00f = 0x0ff in d proves that the operation ran, while the empty log
    // proves that neither address was read.
    load({lab(2, sub, direct(5), direct(6))});  // operation 2: d | a
    cpu.run(1);
    EXPECT_TRUE(bus.log.empty());
    EXPECT_EQ(cpu.a, 0x0f0u);
    EXPECT_EQ(cpu.d, 0x0ffu);
  }
}

TEST_F(mb86233_dsp, load_reads_with_old_indexes_then_modifies_both) {
  cpu.x0 = 4, cpu.x1 = 8;
  load({lab(0, 3, 0x181, 0x182)});  // b + x, x += 1; b + x, x += 2
  cpu.run(1);
  // Sub 3 reads b from bank B, hence 0x200 + 8. Had either index moved before its read, the log
  // would show 5 or 0x20a.
  EXPECT_EQ(bus.log, (std::vector<access>{{'r', 4, 0}, {'r', 0x208, 0}}));
  EXPECT_EQ(cpu.x0, 5);
  EXPECT_EQ(cpu.x1, 10);
}

// With sub 7, the upper three bits of f2 choose the kind of transfer and the lower six name the
// register; f1 is then the memory address, or the source register in a register to register move.
struct move_case {
  const char* name;
  unsigned sub, f1, f2;
  std::vector<access> log;
};

TEST_F(mb86233_dsp, move_forms) {
  // Memory holds address + 0x1000 in data, + 0x2000 in io, + 0x3000 in program
  // (above the code), register d holds 0xd0.
  const move_case cases[] = {
      {"data to io", 0, 0x40, 0x41, {{'r', 0x40, 0x1040}, {'o', 0x41, 0x1040}}},
      {"data to io (1)", 1, 0x40, 0x41, {{'r', 0x40, 0x1040}, {'o', 0x41, 0x1040}}},
      {"io to data", 2, 0x40, 0x41, {{'i', 0x40, 0x2040}, {'w', 0x41, 0x2040}}},
      {"data to bank b", 3, 0x40, 0x41, {{'r', 0x40, 0x1040}, {'w', 0x241, 0x1040}}},
      {"bank b to data", 4, 0x40, 0x41, {{'r', 0x240, 0x1240}, {'w', 0x41, 0x1240}}},
      {"program to data", 5, 0x40, 0x41, {{'p', 0x40, 0x3040}, {'w', 0x41, 0x3040}}},
      {"register to data", 7, 0x40, 0x000 | reg_d, {{'w', 0x40, 0xd0}}},
      {"register to io", 7, 0x40, 0x040 | reg_d, {{'o', 0x40, 0xd0}}},
      {"bank b to register", 7, 0x40, 0x080 | reg_a, {{'r', 0x240, 0x1240}}},
      {"data to register", 7, 0x40, 0x0c0 | reg_a, {{'r', 0x40, 0x1040}}},
      {"io to register", 7, 0x40, 0x100 | reg_a, {{'i', 0x40, 0x2040}}},
      {"program to register", 7, 0x40, 0x140 | reg_a, {{'p', 0x40, 0x3040}}},
      {"register to register", 7, reg_d, 0x180 | reg_a, {}},
  };
  for (const move_case& c : cases) {
    SCOPED_TRACE(c.name);
    cpu.reset();
    bus.log.clear();
    for (unsigned n = 0; n < 0x400; ++n) {
      bus.data[n] = 0x1000 + n;
      bus.io[n] = 0x2000 + n;
    }
    // Filling starts at 0x10 to keep clear of the instruction at address 0.
    for (unsigned n = 0x10; n < 0x400; ++n) bus.program[n] = 0x3000 + n;
    cpu.d = 0xd0;
    load({move(0, c.sub, c.f1, c.f2)});
    EXPECT_EQ(cpu.run(1), 1);
    EXPECT_EQ(bus.log, c.log);
    // Kinds 2 and up write a register, here a. The register to register row makes no bus access,
    // so its expected value is the 0xd0 placed in d.
    if ((c.f2 >> 6) >= 2 && c.sub == 7) {
      const uint32_t expected = c.log.empty() ? 0xd0 : c.log[0].value;
      EXPECT_EQ(cpu.a, expected);
    }
  }
  for (unsigned n = 0x10; n < 0x400; ++n) bus.program[n] = nop();
}

TEST_F(mb86233_dsp, register_side_uses_generator_1_except_for_program_reads) {
  cpu.b0 = 0x10, cpu.b1 = 0x20;
  load({move(0, 7, 0x080, 0x0c0 | reg_a),    // data[b1 + x1] -> a
        move(0, 7, 0x080, 0x140 | reg_b)});  // program[b0 + x0] -> b
  // This word is only data: the two instructions occupy addresses 0 and 1, and run stops after
  // them.
  bus.program[0x10] = 0x77;
  cpu.run(2);
  EXPECT_EQ(bus.log, (std::vector<access>{{'r', 0x20, 0}, {'p', 0x10, 0x77}}));
  EXPECT_EQ(cpu.b, 0x77u);
}

TEST_F(mb86233_dsp, move_modifies_source_index_before_a_register_destination) {
  // Source x1 is modified first, then the loaded value replaces x1.
  bus.data[0x30] = 0x99;
  cpu.x1 = 0x30;
  load({move(0, 7, 0x1a1, 0x0c0 | 0x03)});  // data[x1], x1 += 1 -> register x1
  cpu.run(1);
  // The step alone would leave 0x31, and a step applied after the load would give 0x9a.
  EXPECT_EQ(cpu.x1, 0x99);
  // Register source into memory: the destination generator moves after the write.
  cpu.x1 = 0x30;
  load({move(0, 7, 0x1a2, 0x000 | reg_d)});
  cpu.d = 5;
  // The first run moved pc on to 1, and the new word replaced the old one at address 0.
  cpu.pc = 0;
  cpu.run(1);
  EXPECT_EQ(bus.data[0x30], 5u);
  EXPECT_EQ(cpu.x1, 0x32);
}

// Cores whose unimplemented forms are logged.
class mb86233_move_log : public mb86233_dsp {};

TEST_F(mb86233_move_log, unhandled_forms_log_and_still_run_their_operation) {
  cpu.log_unhandled = true;
  cpu.a = 0xff, cpu.d = 0x0f;
  // In the second word, 0x1c0 >> 6 = 7 is the transfer kind, which the message prints after the
  // sub number as 7/7.
  load({move(1, 6, 0, 0), move(1, 7, 0, 0x1c0), lab(1, 2, 0, 0)});
  // Capture has to start before run, since the core writes its messages while executing.
  testing::internal::CaptureStderr();
  cpu.run(3);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "unhandled ld/mov subop 6 (0)\n"
            "unhandled ld/mov subop 7/7 (1)\n"
            "unhandled lab subop 2\n2\n");
  EXPECT_TRUE(bus.log.empty());
  EXPECT_EQ(cpu.d, 0x0fu);
  EXPECT_EQ(cpu.pc, 3);
}

}  // namespace
}  // namespace mb86233_test
