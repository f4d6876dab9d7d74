// The disassembler's instruction lengths against the interpreter's: for every
// CPU type the disassembler serves and every opcode word that the core
// executes there (it takes none of the illegal-instruction, line 1010 and
// line 1111 exceptions), the bytes the disassembler reads are the bytes of
// the instruction stream the core fetches, or skips to reach the next
// instruction. The extension words and registers
// send every data access far from the code, so the bus reads inside the code
// window are the fetches.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "chips/m68k/disasm.h"
#include "chips/m68k/m68k.h"
#include "chips/m68k/test_bus.h"

namespace disasm_length_test {

using m68k_test::bus;

constexpr uint32_t code = 0x200000;
constexpr uint32_t code_window = 32;
constexpr uint32_t handlers = 0x300000;  // vector n -> handlers + 16 n
constexpr uint32_t far_data = 0x600000;
constexpr uint32_t data_value = 0x3000;
// Extension words, each filling the whole stream after the opcode:
// displacements of 0x4000 with brief index words on D4 (0x3000) and
// absolute addresses at 0x4000; full-format index words with a word base
// displacement of 0x120, and with a word outer displacement after a
// pre-indexed memory indirection. The 68000 and 68010 read every index word
// as a brief one, while the disassembler tells the formats apart by bit 8 on
// every CPU type, so the full-format words are compared from the 68020 on.
constexpr uint16_t extensions[] = {0x4000, 0x0120, 0x0122};

struct length_case {
  uint32_t type;
  uint16_t extension;
};

void PrintTo(const length_case& c, std::ostream* out) {
  *out << "CPU type " << c.type << ", extension words " << std::hex << c.extension;
}

class interpreter_length : public ::testing::TestWithParam<length_case> {};

TEST_P(interpreter_length, equals_the_disassembler_length) {
  const uint32_t type = GetParam().type;
  const uint16_t extension = GetParam().extension;
  bus().clear();
  m68k_test::start_cpu(type, far_data, code);
  for (int r = 0; r < 8; ++r) {
    m68k_write_register(m68k_reg_d0 + r, data_value);
    m68k_write_register(m68k_reg_a0 + r, far_data);
  }
  m68k_write_register(m68k_reg_usp, far_data);
  std::vector<uint8_t> context(m68k_context_bytes());
  m68k_save_context(context.data());

  // Each vector to a handler of its own, put back before every opcode (a run
  // may write over the table) as one copy of the table made here.
  for (uint32_t v = 0; v < 256; ++v) bus().poke32(v * 4, handlers + v * 16);
  const std::vector<uint8_t> vectors(bus().memory.begin(), bus().memory.begin() + 1024);

  int compared = 0;
  int mismatches = 0;
  for (uint32_t w = 0; w < 0x10000; ++w) {
    m68k_load_context(context.data());
    std::copy(vectors.begin(), vectors.end(), bus().memory.begin());
    bus().poke16(code, w);
    for (uint32_t i = 2; i < code_window; i += 2) bus().poke16(code + i, extension);
    char text[m68k_dasm_text_size];
    const uint32_t dasm_length = m68k_dasm_one(text, code, type);

    // Two runs, with all flags clear and all set, so that a conditional form
    // that skips its unread words in one run reads them in the other; a form
    // that never reads them (DBT) counts by where it goes on.
    uint32_t fetched = 0;
    bool executed = false;
    bool falls_through = false;
    for (uint32_t ccr : {0x2700u, 0x271Fu}) {
      m68k_load_context(context.data());
      m68k_write_register(m68k_reg_sr, ccr);
      bus().log.clear();
      bus().logging = true;
      m68k_run(0);
      bus().logging = false;
      const uint32_t pc = m68k_read_register(nullptr, m68k_reg_pc);
      if (pc == handlers + 4 * 16 || pc == handlers + 10 * 16 || pc == handlers + 11 * 16) {
        continue;  // not an instruction of this type
      }
      executed = true;
      falls_through = falls_through || pc == code + dasm_length;
      if (pc == handlers + 7 * 16) {
        // TRAPcc taken without reading its operand: the frame holds the
        // address of the next instruction.
        const uint32_t sp = m68k_read_register(nullptr, m68k_reg_a7);
        falls_through = falls_through || bus().peek32(sp + 2) == code + dasm_length;
      }
      for (const m68k_test::bus_access& a : bus().log) {
        if (!a.write && a.address >= code && a.address < code + code_window) {
          fetched = std::max(fetched, a.address + a.bytes - code);
        }
      }
    }
    if (!executed) continue;
    if (fetched < dasm_length && falls_through) fetched = dasm_length;
    ++compared;
    // The core runs the 68LC040 with none of the 68020's additions (it is in
    // none of the model classes), so its 32-bit Bcc is an 8-bit branch by -1;
    // the disassembler shows the 68040 family's form.
    const bool lc040_long_branch = type == 8 && (w & 0xF0FF) == 0x60FF;
    // The 68040 runs CPUSHA (0xF47A-0xF47C among 0xF478-0xF47F) and PTESTR
    // (0xF568-0xF56F) as one-word instructions; the disassembler reads them
    // as the coprocessor-2 TRAPcc and SAVE forms.
    const bool cache_form_040 =
        (type == 7 || type == 9) && ((w >= 0xF47A && w <= 0xF47C) || (w & 0xFFF8) == 0xF568);
    if (fetched != dasm_length && !lc040_long_branch && !cache_form_040) {
      ++mismatches;
      if (mismatches <= 40) {
        ADD_FAILURE() << "type " << type << " word " << std::hex << w << " [" << text
                      << "] disassembler " << std::dec << dasm_length << " interpreter " << fetched;
      }
    }
  }
  EXPECT_GT(compared, 40000);
  EXPECT_EQ(mismatches, 0);
}

std::vector<length_case> all_cases() {
  std::vector<length_case> cases;
  for (uint32_t type = 1; type <= 9; ++type) {
    for (uint16_t extension : extensions) {
      if (type >= 3 || (extension & 0x0100) == 0) cases.push_back({type, extension});
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(m68k_disasm, interpreter_length, ::testing::ValuesIn(all_cases()),
                         [](const auto& info) {
                           char name[32];
                           snprintf(name, sizeof name, "type_%u_extension_%04x", info.param.type,
                                    info.param.extension);
                           return std::string(name);
                         });

}  // namespace disasm_length_test
