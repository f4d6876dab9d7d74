// The public 68000 single-instruction vectors, family by family. Each vector
// is loaded into the bench board, one instruction is run with m68k_run(0),
// and registers, SR, the listed RAM and the cycle count are compared.
//
// The core has no address errors, bus errors or trace: a vector whose
// instruction makes a word or long access at an odd address (seen on the bus,
// or as the odd program counter the processor would prefetch from next) is
// skipped.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "chips/m68k/m68k.h"
#include "chips/m68k/test_bus.h"
#include "support/test_sample.h"
#include "support/testdata.h"

namespace vectors_test {

using json = nlohmann::json;

// The vector files of every family the core has built. A new family is a new
// name here.
const char* const families[] = {
    "ANDItoCCR",     "ANDItoSR",      "Bcc",       "BSR",       "CHK",        "CLR.b",
    "CLR.l",         "CLR.w",         "DBcc",      "EORItoCCR", "EORItoSR",   "EXG",
    "ILLEGAL_LINEA", "ILLEGAL_LINEF", "JMP",       "JSR",       "LEA",        "LINK",
    "MOVE.b",        "MOVE.l",        "MOVE.q",    "MOVE.w",    "MOVEA.l",    "MOVEA.w",
    "MOVEM.l",       "MOVEM.w",       "MOVEP.l",   "MOVEP.w",   "MOVEfromSR", "MOVEfromUSP",
    "MOVEtoCCR",     "MOVEtoSR",      "MOVEtoUSP", "NOP",       "ORItoCCR",   "ORItoSR",
    "PEA",           "RESET",         "RTE",       "RTR",       "RTS",        "STOP",
    "SWAP",          "Scc",           "TRAP",      "TRAPV",     "UNLINK",     "ADD.b",
    "ADD.l",         "ADD.w",         "ADDA.l",    "ADDA.w",    "ADDX.b",     "ADDX.l",
    "ADDX.w",        "SUB.b",         "SUB.l",     "SUB.w",     "SUBA.l",     "SUBA.w",
    "SUBX.b",        "SUBX.l",        "SUBX.w",    "NEG.b",     "NEG.l",      "NEG.w",
    "NEGX.b",        "NEGX.l",        "NEGX.w",    "CMP.b",     "CMP.l",      "CMP.w",
    "CMPA.l",        "CMPA.w",        "AND.b",     "AND.l",     "AND.w",      "OR.b",
    "OR.l",          "OR.w",          "EOR.b",     "EOR.l",     "EOR.w",      "NOT.b",
    "NOT.l",         "NOT.w",         "TST.b",     "TST.l",     "TST.w",      "EXT.l",
    "EXT.w",         "BTST",          "BCHG",      "BCLR",      "BSET",       "TAS",
    "ASL.b",         "ASL.l",         "ASL.w",     "ASR.b",     "ASR.l",      "ASR.w",
    "LSL.b",         "LSL.l",         "LSL.w",     "LSR.b",     "LSR.l",      "LSR.w",
    "ROL.b",         "ROL.l",         "ROL.w",     "ROR.b",     "ROR.l",      "ROR.w",
    "ROXL.b",        "ROXL.l",        "ROXL.w",    "ROXR.b",    "ROXR.l",     "ROXR.w",
    "MULU",          "MULS",          "DIVU",      "DIVS",      "ABCD",       "SBCD",
    "NBCD",
};

// Where the core is designed to give another result than the measured
// processor. `family` names the vector file, `opcode_mask`/`opcode_match`
// select the instructions, `field` is the result allowed to differ ("ram"
// stands for every RAM byte); for "sr" only `sr_bits` may differ.
enum class only_when { always, exception_taken, overflow_set, decimal_digit_above_nine };

// A row excuses one differing field of one family. A mask and match of 0 accept every opcode,
// since opcode & 0 is 0. Otherwise the mask drops the bits that may vary: 0xF1F8 clears the two
// register numbers, so BCHG opcode 0x0340 becomes 0x0140 and meets its row. The code reads sr_bits
// only when the field is "sr", and reason is there for the reader alone.
struct deviation {
  const char* family;
  uint32_t opcode_mask;
  uint32_t opcode_match;
  only_when when;
  const char* field;
  uint32_t sr_bits;
  const char* reason;
};

// Rows are tried one by one and never combined. A vector that differs in several fields needs a
// matching row for each, and all the SR bits that differ must fit in a single row: for NBCD a
// difference of 0x0A fits neither the 0x02 row nor the 0x08 row, only the 0x1F row for digits
// above 9.
const deviation deviations[] = {
    {"CHK", 0, 0, only_when::exception_taken, "cycles", 0,
     "a trapping CHK costs the CHK exception's 40 cycles, whatever its operand"},
    {"CHK", 0, 0, only_when::always, "sr", 0x08,
     "N is left unchanged when CHK does not trap, and on a trap set exactly when Dn is "
     "negative"},
    {"LINK", 0xFFFF, 0x4E57, only_when::always, "ram", 0,
     "LINK A7 stores the decremented A7, not the value before the instruction"},
    {"BCHG", 0xF1F8, 0x0140, only_when::always, "cycles", 0x00,
     "BCHG Dn,Dn costs its maximum of 8 whatever the bit number"},
    {"BCHG", 0xFFF8, 0x0840, only_when::always, "cycles", 0x00,
     "BCHG #<n>,Dn costs its maximum of 12 whatever the bit number"},
    {"BSET", 0xF1F8, 0x01C0, only_when::always, "cycles", 0x00,
     "BSET Dn,Dn costs its maximum of 8 whatever the bit number"},
    {"BSET", 0xFFF8, 0x08C0, only_when::always, "cycles", 0x00,
     "BSET #<n>,Dn costs its maximum of 12 whatever the bit number"},
    {"BCLR", 0xF1F8, 0x0180, only_when::always, "cycles", 0x00,
     "BCLR Dn,Dn costs its maximum of 10 whatever the bit number"},
    {"BCLR", 0xFFF8, 0x0880, only_when::always, "cycles", 0x00,
     "BCLR #<n>,Dn costs its maximum of 14 whatever the bit number"},
    {"BTST", 0xF1FF, 0x013C, only_when::always, "cycles", 0x00,
     "BTST Dn,#<data> costs 8, the immediate's effective-address time added to 4"},
    {"TAS", 0xFFC0, 0x4AC0, only_when::always, "cycles", 0x00,
     "TAS on memory costs 14 plus the effective-address time of the published tables"},
    {"MULS", 0x0000, 0x0000, only_when::always, "cycles", 0x00,
     "for a non-negative source the step from its top set bit to the zeros above it costs nothing"},
    {"DIVU", 0x0000, 0x0000, only_when::always, "cycles", 0x00,
     "DIVU costs its published maximum of 140 plus the effective-address time, whatever the "
     "operands"},
    {"DIVS", 0x0000, 0x0000, only_when::always, "cycles", 0x00,
     "DIVS costs its published maximum of 158 plus the effective-address time, whatever the "
     "operands"},
    {"DIVU", 0x0000, 0x0000, only_when::overflow_set, "sr", 0x0C,
     "on a divide overflow N and Z, which the manual leaves undefined, keep their values"},
    {"DIVS", 0x0000, 0x0000, only_when::overflow_set, "sr", 0x0C,
     "on a divide overflow N and Z, which the manual leaves undefined, keep their values"},
    {"ABCD", 0x0000, 0x0000, only_when::always, "sr", 0x02,
     "V, which the manual leaves undefined, is bit 7 of the uncorrected and corrected results "
     "combined"},
    {"SBCD", 0x0000, 0x0000, only_when::always, "sr", 0x02,
     "V, which the manual leaves undefined, is bit 7 of the uncorrected and corrected results "
     "combined"},
    {"NBCD", 0x0000, 0x0000, only_when::always, "sr", 0x02,
     "V, which the manual leaves undefined, is bit 7 of the uncorrected and corrected results "
     "combined"},
    {"NBCD", 0x0000, 0x0000, only_when::always, "sr", 0x08,
     "N, which the manual leaves undefined, is set when nothing is stored (bit 7 of 0x9A)"},
    {"ABCD", 0x0000, 0x0000, only_when::decimal_digit_above_nine, "d", 0x00,
     "a digit above 9 runs through the core's fixed decimal arithmetic"},
    {"ABCD", 0x0000, 0x0000, only_when::decimal_digit_above_nine, "ram", 0x00,
     "a digit above 9 runs through the core's fixed decimal arithmetic"},
    {"ABCD", 0x0000, 0x0000, only_when::decimal_digit_above_nine, "sr", 0x1F,
     "a digit above 9 runs through the core's fixed decimal arithmetic"},
    {"SBCD", 0x0000, 0x0000, only_when::decimal_digit_above_nine, "d", 0x00,
     "a digit above 9 runs through the core's fixed decimal arithmetic"},
    {"SBCD", 0x0000, 0x0000, only_when::decimal_digit_above_nine, "ram", 0x00,
     "a digit above 9 runs through the core's fixed decimal arithmetic"},
    {"SBCD", 0x0000, 0x0000, only_when::decimal_digit_above_nine, "sr", 0x1F,
     "a digit above 9 runs through the core's fixed decimal arithmetic"},
    {"NBCD", 0x0000, 0x0000, only_when::decimal_digit_above_nine, "d", 0x00,
     "a digit above 9 runs through the core's fixed decimal arithmetic"},
    {"NBCD", 0x0000, 0x0000, only_when::decimal_digit_above_nine, "ram", 0x00,
     "a digit above 9 runs through the core's fixed decimal arithmetic"},
    {"NBCD", 0x0000, 0x0000, only_when::decimal_digit_above_nine, "sr", 0x1F,
     "a digit above 9 runs through the core's fixed decimal arithmetic"},
    {"ADD.b", 0xF1FF, 0xD03C, only_when::always, "cycles", 0,
     "an immediate byte or word source to Dn costs 10 (the published tables give 8)"},
    {"SUB.b", 0xF1FF, 0x903C, only_when::always, "cycles", 0,
     "an immediate byte or word source to Dn costs 10 (the published tables give 8)"},
    {"AND.b", 0xF1FF, 0xC03C, only_when::always, "cycles", 0,
     "an immediate byte or word source to Dn costs 10 (the published tables give 8)"},
    {"OR.b", 0xF1FF, 0x803C, only_when::always, "cycles", 0,
     "an immediate byte or word source to Dn costs 10 (the published tables give 8)"},
    {"ADD.w", 0xF1FF, 0xD07C, only_when::always, "cycles", 0,
     "an immediate byte or word source to Dn costs 10 (the published tables give 8)"},
    {"SUB.w", 0xF1FF, 0x907C, only_when::always, "cycles", 0,
     "an immediate byte or word source to Dn costs 10 (the published tables give 8)"},
    {"AND.w", 0xF1FF, 0xC07C, only_when::always, "cycles", 0,
     "an immediate byte or word source to Dn costs 10 (the published tables give 8)"},
    {"OR.w", 0xF1FF, 0x807C, only_when::always, "cycles", 0,
     "an immediate byte or word source to Dn costs 10 (the published tables give 8)"},
    {"ADD.l", 0xF1F0, 0xD080, only_when::always, "cycles", 0,
     "a long Dn or An source to Dn costs 6 (the published tables give 8)"},
    {"SUB.l", 0xF1F0, 0x9080, only_when::always, "cycles", 0,
     "a long Dn or An source to Dn costs 6 (the published tables give 8)"},
    {"AND.l", 0xF1F8, 0xC080, only_when::always, "cycles", 0,
     "a long Dn or An source to Dn costs 6 (the published tables give 8)"},
    {"OR.l", 0xF1F8, 0x8080, only_when::always, "cycles", 0,
     "a long Dn or An source to Dn costs 6 (the published tables give 8)"},
    {"ADDA.l", 0xF1F0, 0xD1C0, only_when::always, "cycles", 0,
     "ADDA.L with a Dn or An source costs 6 (the published tables give 8)"},
    {"SUBA.l", 0xF1F0, 0x91C0, only_when::always, "cycles", 0,
     "SUBA.L with a Dn or An source costs 6 (the published tables give 8)"},
    {"ADDA.w", 0xF1FF, 0xD0FC, only_when::always, "cycles", 0,
     "ADDA.W with an immediate source costs 14 (the published tables give 12)"},
    {"SUBA.w", 0xF1FF, 0x90FC, only_when::always, "cycles", 0,
     "SUBA.W with an immediate source costs 14 (the published tables give 12)"},
    {"ADD.w", 0xF1F8, 0x5048, only_when::always, "cycles", 0,
     "ADDQ.W to An costs 4 (the published tables give 8)"},
    {"AND.l", 0xFFF8, 0x0280, only_when::always, "cycles", 0,
     "ANDI.L to Dn costs the published 14; the processor takes 16"},
};

// The processor took an exception: a frame was pushed on the supervisor stack.
bool exception_taken(const json& vector) {
  // Both tests read the vector alone, so the answer does not depend on what the core did. Bit 13
  // of SR is the supervisor bit, which exception entry sets; a changed SSP alone is not enough.
  return vector["final"]["ssp"].get<uint32_t>() != vector["initial"]["ssp"].get<uint32_t>() &&
         (vector["final"]["sr"].get<uint32_t>() & 0x2000) != 0;
}

// A BCD operand holds a digit above 9: the low byte of a register operand,
// or a byte the instruction reads outside its own instruction stream.
bool has_digit_above_nine(const json& vector) {
  // Tests both digits of one byte: 0x3A fails on its low digit 10, 0x99 passes. The shift by 4
  // isolates the high digit only if the value fits in 8 bits, so register operands are masked with
  // 0xFF before the call.
  auto invalid = [](uint32_t byte) { return (byte & 0x0F) > 9 || (byte >> 4) > 9; };
  const json& initial = vector["initial"];
  // The first prefetched word is the instruction itself; operand forms and register numbers below
  // are decoded from it.
  const uint32_t opcode = initial["prefetch"][0].get<uint32_t>();
  const bool nbcd = (opcode & 0xFFC0) == 0x4800;
  // NBCD has a normal effective address, whose mode field (bits 5 to 3) is 0 for a data register.
  // ABCD and SBCD use bit 3 alone to choose between Dn,Dn and the predecrement memory form.
  const bool register_form = nbcd ? (opcode & 0x38) == 0 : (opcode & 0x08) == 0;
  if (register_form) {
    // Bits 2 to 0 name the source and bits 11 to 9 the destination: 0xC302 is ABCD D2,D1, so d2
    // and d1 are looked up. NBCD has one operand, in the low bits, which is why the second test is
    // left out for it.
    const std::string low = "d" + std::to_string(opcode & 7);
    const std::string high = "d" + std::to_string((opcode >> 9) & 7);
    return invalid(initial[low].get<uint32_t>() & 0xFF) ||
           (!nbcd && invalid(initial[high].get<uint32_t>() & 0xFF));
  }
  // The vector's pc runs 4 ahead of the instruction, past two prefetched words. For a one-word
  // instruction at 0x1000 the initial pc is 0x1004 and the final one 0x1006, so the range 0x1000
  // up to but not including 0x1006 covers the opcode and the two words prefetched after it.
  const uint32_t stream_start = initial["pc"].get<uint32_t>() - 4;
  const uint32_t stream_end = vector["final"]["pc"].get<uint32_t>();
  for (const auto& pair : initial["ram"]) {
    const uint32_t address = pair[0].get<uint32_t>();
    // Code bytes must not be taken for operands: the opcode byte 0xC3 has a high digit of 12 and
    // would mark every ABCD vector that holds it as invalid. Each listed byte outside the range
    // counts as an operand.
    if (address >= stream_start && address < stream_end) continue;
    if (invalid(pair[1].get<uint32_t>())) return true;
  }
  return false;
}

// Evaluates a row's condition from the vector's own initial and expected final state, never from
// the core's result, so a wrong result cannot switch on its own excuse.
bool condition_holds(only_when when, const json& vector) {
  switch (when) {
    case only_when::always:
      return true;
    case only_when::exception_taken:
      return exception_taken(vector);
    case only_when::overflow_set:
      // Bit 1 of SR is V, which a divide sets when the quotient does not fit in 16 bits.
      return (vector["final"]["sr"].get<uint32_t>() & 0x02) != 0;
    case only_when::decimal_digit_above_nine:
      return has_digit_above_nine(vector);
  }
  // Reached only with a value outside the four enumerators; such a row then excuses nothing.
  return false;
}

// Returns the first row that excuses this one difference, or null if it has to be reported.
// Family, opcode, field, condition and SR bits must all agree in the same row.
const deviation* find_deviation(const std::string& family, const json& vector,
                                const std::string& field, uint64_t expected, uint64_t actual) {
  const uint32_t opcode = vector["initial"]["prefetch"][0].get<uint32_t>();
  for (const deviation& d : deviations) {
    if (family != d.family || (opcode & d.opcode_mask) != d.opcode_match) continue;
    // The row's field is a prefix: "d" covers d0 to d7 and "ram" covers names such as ram[0x1f00].
    // A newly compared field whose name starts with one of these would be excused as well.
    if (!field.starts_with(d.field)) continue;
    if (!condition_holds(d.when, vector)) continue;
    // The exclusive or leaves the bits that differ, and none may lie outside sr_bits. With sr_bits
    // 0x0C, expected 0x2704 against 0x2700 differs by 0x04 and is accepted; 0x2705 against 0x2700
    // also differs in bit 0 and is not. Widening before the complement keeps the upper 32 bits of
    // the mask set.
    if (field == "sr" && ((expected ^ actual) & ~uint64_t{d.sr_bits}) != 0) continue;
    return &d;
  }
  return nullptr;
}

// The index is the register number given to the core's register calls, and the text is both the
// JSON key and the field name matched by the deviation table. A7 is left out because the vectors
// list its two copies as usp and ssp. The loops bounded by 15 rely on this length.
const char* const register_names[] = {"d0", "d1", "d2", "d3", "d4", "d5", "d6", "d7",
                                      "a0", "a1", "a2", "a3", "a4", "a5", "a6"};

// Puts the board and the core into a vector's initial state. Only the listed bytes are written, so
// the rest of memory has to be zero already; check_vector sees to that after each run.
void load_state(const json& state) {
  m68k_test::test_bus& bus = m68k_test::bus();
  for (const auto& pair : state["ram"]) bus.poke8(pair[0].get<uint32_t>(), pair[1].get<uint32_t>());
  // The core is reset once per family, not per vector, so whatever the previous instruction left
  // here, such as the stopped state after STOP, would carry into this run.
  m68k_cpu.halt_state = 0;
  m68k_cpu.irq_level = 0;
  m68k_cpu.nmi_due = 0;
  m68k_cpu.virq_lines = 0;
  m68k_cpu.reset_cycles_due = 0;
  m68k_cpu.vbr = 0;
  m68k_write_register(m68k_reg_sr, state["sr"].get<uint32_t>());
  m68k_write_register(m68k_reg_usp, state["usp"].get<uint32_t>());
  m68k_write_register(m68k_reg_isp, state["ssp"].get<uint32_t>());
  for (uint32_t r = 0; r < 15; ++r)
    m68k_write_register(r, state[register_names[r]].get<uint32_t>());
  // Steps back over the two words the processor has already prefetched: a vector pc of 0x0C04
  // means the instruction lies at 0x0C00.
  m68k_write_register(m68k_reg_pc, state["pc"].get<uint32_t>() - 4);
}

// Totals for one vector file. Each sampled vector adds to either run or skipped. deviated counts
// vectors, not fields, and a vector can be both deviated and failed when only some of its
// differences are excused.
struct family_result {
  int run = 0;
  int skipped = 0;
  int deviated = 0;
  std::vector<std::string> failures;
};

// Compares every field before judging, so a failing vector gives a single entry that lists all its
// unexcused differences.
void compare_final_state(const std::string& family, const json& vector, int32_t cycles,
                         family_result& result) {
  const m68k_test::test_bus& bus = m68k_test::bus();
  const json& final_state = vector["final"];
  std::ostringstream problems;
  bool deviated = false;
  // Equal values return at once, so the table is searched only for a real difference. An excused
  // one sets the flag; any other is appended in hexadecimal, and the stream is put back to decimal
  // afterwards.
  auto compare = [&](const std::string& field, uint64_t expected, uint64_t actual) {
    if (expected == actual) return;
    if (find_deviation(family, vector, field, expected, actual)) {
      deviated = true;
      return;
    }
    problems << " " << field << ": expected 0x" << std::hex << expected << " got 0x" << actual
             << std::dec;
  };
  for (uint32_t r = 0; r < 15; ++r) {
    compare(register_names[r], final_state[register_names[r]].get<uint32_t>(),
            m68k_read_register(nullptr, r));
  }
  compare("usp", final_state["usp"].get<uint32_t>(), m68k_read_register(nullptr, m68k_reg_usp));
  compare("ssp", final_state["ssp"].get<uint32_t>(), m68k_read_register(nullptr, m68k_reg_isp));
  compare("sr", final_state["sr"].get<uint32_t>(), m68k_read_register(nullptr, m68k_reg_sr));
  // The processor's pc is 4 past the next instruction, where it has prefetched
  // two words; a stopped processor prefetches nothing.
  const uint32_t prefetch = (m68k_cpu.halt_state & 1) ? 0 : 4;
  // After a one-word instruction at 0x1000 the core's pc is 0x1002 and the vector's is 0x1006, so
  // 4 is added before comparing.
  compare("pc", final_state["pc"].get<uint32_t>(), m68k_cpu.pc + prefetch);
  for (const auto& pair : final_state["ram"]) {
    const uint32_t address = pair[0].get<uint32_t>();
    std::ostringstream field;
    // The name has to begin with "ram" for the table's "ram" rows to match it; the address is
    // there for the failure text.
    field << "ram[0x" << std::hex << address << "]";
    compare(field.str(), pair[1].get<uint32_t>(), bus.peek8(address));
  }
  // The core's count is signed; converted to unsigned, a negative count shows up as a huge value
  // and cannot match a vector by accident.
  compare("cycles", vector["cycles"].get<uint32_t>(), static_cast<uint32_t>(cycles));
  if (deviated) ++result.deviated;
  if (!problems.str().empty()) {
    result.failures.push_back(vector["name"].get<std::string>() + ":" + problems.str());
  }
}

// Runs one vector from loading to cleanup. Whether it counts is known only after the run, since an
// odd access shows up on the bus while the instruction executes.
void check_vector(const std::string& family, const json& vector, family_result& result) {
  m68k_test::test_bus& bus = m68k_test::bus();
  const json& initial = vector["initial"];
  const json& final_state = vector["final"];
  load_state(initial);
  // The flag may still be set from the previous vector, and left so it would skip this one as
  // well. It is cleared just before the run so that only this instruction can raise it.
  bus.odd_word_access = false;
  const int32_t cycles = m68k_run(0);
  const bool skip = bus.odd_word_access || (m68k_cpu.pc & 1);
  if (!skip) {
    ++result.run;
    compare_final_state(family, vector, cycles, result);
  } else {
    ++result.skipped;
  }
  // Leave the memory clean for the next vector.
  for (const auto& pair : initial["ram"]) bus.poke8(pair[0].get<uint32_t>(), 0);
  // The final list can name bytes the initial one does not, such as a pushed return address, so
  // both lists are cleared. Skipped vectors are cleaned up too, because their instruction has run
  // and may have written.
  for (const auto& pair : final_state["ram"]) bus.poke8(pair[0].get<uint32_t>(), 0);
}

// The parameter is a family name, so each vector file becomes a test of its own and can be
// filtered or fail separately.
class m68k_vectors : public testing::TestWithParam<const char*> {};

// Loads one family's file, runs its sampled vectors on a single started core, and reports all
// differences together at the end instead of stopping at the first.
TEST_P(m68k_vectors, family_matches_the_processor) {
  const auto dir = test_support::testdata_dir();
  // An ASSERT leaves the test here, before dir is dereferenced below.
  ASSERT_TRUE(dir.has_value()) << test_support::testdata_missing_message();
  const std::string family = GetParam();
  const auto path = *dir / "m68000" / (family + ".json.gz");
  const json vectors = json::parse(test_support::read_gzip_file(path));

  // The stack pointer and pc given here do not matter, as load_state sets both for each vector.
  // Being 0, they also leave the reset vectors at addresses 0 to 7 as zero bytes, which is what
  // unlisted memory has to hold.
  m68k_test::start_cpu(M68000, 0, 0);
  family_result result;
  // Vectors outside the sample are counted neither as run nor as skipped.
  for (size_t i = 0; i < vectors.size(); ++i)
    if (kx_test::in_sample(i)) check_vector(family, vectors[i], result);

  // Without this check a family whose vectors were all skipped would pass, since its failure list
  // would be empty.
  EXPECT_GT(result.run, 0) << "every vector was skipped";
  // Limits the text, not the count: with 37 failures the message says 37 and prints the first 10.
  const size_t shown = std::min<size_t>(result.failures.size(), 10);
  std::string text;
  for (size_t i = 0; i < shown; ++i) text += "\n  " + result.failures[i];
  EXPECT_TRUE(result.failures.empty())
      << result.failures.size() << " of " << result.run << " vectors differ (" << result.skipped
      << " skipped for odd addresses):" << text;
  // Written to the test report even when the test passes, so a growing number of skipped or
  // excused vectors can be noticed there.
  RecordProperty("skipped", result.skipped);
  RecordProperty("deviated", result.deviated);
}

INSTANTIATE_TEST_SUITE_P(m68000, m68k_vectors, testing::ValuesIn(families),
                         [](const testing::TestParamInfo<const char*>& info) {
                           // GoogleTest accepts only letters, digits and underscores in a
                           // parameter name, so "ADD.b" becomes ADD_b. Names must also stay
                           // distinct after the replacement.
                           std::string name = info.param;
                           for (char& c : name) {
                             if (c == '.') c = '_';
                           }
                           return name;
                         });

}  // namespace vectors_test
