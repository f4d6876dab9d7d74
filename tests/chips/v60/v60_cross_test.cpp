// The interpreter, the disassembler and the test assembler against each other:
// every instruction of the opcode tables, assembled with each addressing mode
// in each operand place, disassembles back to the assembler's text and length,
// and the interpreter steps over exactly that many bytes (or pushes the address
// after them). Operand choices that stop the interpreter (an immediate as a
// destination, a register as a bit address) run in a child process.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <csignal>
#include <cstdio>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "chips/v60/disasm.h"
#include "chips/v60/opcode_rows.h"
#include "v60_encoder.h"
#include "v60_test_bus.h"

namespace v60_test {
namespace v60_cross_test {

constexpr uint32_t origin = 0x1000;

// One addressing mode of every kind, each width of displacement among them.
std::vector<operand> representative_operands() {
  return {reg(3),
          ind(3),
          disp(0x10, 3),
          disp(0x1234, 3),
          disp_ind(-0x10, 3),
          double_disp(8, 0x100000, 3),
          autoinc(3),
          autodec(3),
          quick(2),
          imm(2),
          direct(0x3000),
          direct_deferred(0x3000),
          pc_rel(origin + 0x100),
          pc_rel_ind(origin + 0x12345),
          pc_double(4, origin + 0x10),
          indexed(0x10, 3, 2),
          indexed_ind(3, 2),
          indexed_disp_ind(0x1234, 3, 2),
          pc_indexed(origin + 0x100, 2),
          direct_indexed(0x3000, 2),
          pc_indexed_ind(origin + 0x100, 2),
          direct_deferred_indexed(0x3000, 2)};
}

struct probe {
  std::string mnemonic;
  assembler program{origin};
};

bool assembles(const std::string& mnemonic, const std::vector<operand>& operands) {
  try {
    assembler(origin).op(mnemonic, operands);
    return true;
  } catch (const std::invalid_argument&) {
    return false;
  }
}

void add_probe(std::vector<probe>& probes, const std::string& mnemonic,
               const std::vector<operand>& operands, bool compact) {
  probe p{mnemonic, assembler(origin)};
  p.program.compact_register_form = compact;
  try {
    p.program.op(mnemonic, operands);
  } catch (const std::invalid_argument&) {
    return;  // a length place given a mode, or an immediate of no size
  }
  probes.push_back(std::move(p));
}

// Probes of one instruction: each representative mode in each general operand
// place, the other places a register-indirect operand or a length of 3.
void add_operand_probes(std::vector<probe>& probes, const std::string& mnemonic) {
  for (size_t count = 0; count <= 4; ++count) {
    // A register stands in any place, a length's too.
    std::vector<operand> defaults(count, reg(3));
    if (!assembles(mnemonic, defaults)) continue;
    std::vector<bool> general(count);
    for (size_t place = 0; place < count; ++place) {
      std::vector<operand> trial = defaults;
      trial[place] = ind(3);
      general[place] = assembles(mnemonic, trial);
    }
    // Lengths of 32: bit fields of a whole word.
    for (size_t place = 0; place < count; ++place) {
      defaults[place] = general[place] ? ind(3) : imm(32);
    }
    if (count == 0) add_probe(probes, mnemonic, defaults, true);
    for (size_t place = 0; place < count; ++place) {
      if (!general[place]) continue;
      for (const operand& op : representative_operands()) {
        std::vector<operand> operands = defaults;
        operands[place] = op;
        add_probe(probes, mnemonic, operands, true);
        if (op.kind == operand::mode::reg) add_probe(probes, mnemonic, operands, false);
      }
    }
    return;
  }
  // Branches: op knows no such instruction.
  probe p{mnemonic, assembler(origin)};
  try {
    p.program.branch(mnemonic, origin + 0x20);
  } catch (const std::invalid_argument&) {
    p.program.loop(mnemonic, 1, origin + 0x20);
  }
  probes.push_back(std::move(p));
}

std::string disassemble(const std::vector<uint8_t>& bytes, uint32_t& length) {
  const v60_disassembler disassembler;
  std::ostringstream text;
  auto read = [&](uint32_t address) -> uint8_t {
    uint32_t offset = address - origin;
    return offset < bytes.size() ? bytes[offset] : 0;
  };
  length =
      disassembler.disassemble(text, origin, read) & util::disasm_interface::result_length_mask;
  return text.str();
}

enum outcome : int32_t { agreed = -1, halted = -2 };

// Runs the probe with three flag settings that between them leave every
// conditional branch untaken. Returns agreed, halted when the instruction
// halts the CPU, or the bytes the interpreter stepped over in the first setting.
int32_t interpreter_outcome(test_bus& bus, const std::vector<uint8_t>& bytes, uint32_t length) {
  static const uint8_t settings[][4] = {{0, 0, 0, 0}, {1, 1, 1, 1}, {0, 0, 1, 0}};
  int32_t first = 0;
  for (const auto& flags : settings) {
    v60_cpu cpu(bus);
    cpu.reset();
    for (int n = 0; n < 31; ++n) cpu.m_reg[n] = 2;
    cpu.m_reg[0] = 0;
    cpu.m_reg[1] = 1;
    cpu.m_reg[v60_reg::sp] = 0x8000;
    cpu.m_reg[v60_reg::pc] = origin;
    cpu.m_cy = flags[0];
    cpu.m_ov = flags[1];
    cpu.m_s = flags[2];
    cpu.m_z = flags[3];
    bus.load(origin, bytes);
    cpu.step();
    if (cpu.halted()) return halted;
    uint32_t pc = cpu.m_reg[v60_reg::pc];
    if (pc == origin + length) return agreed;
    if (bus.peek(cpu.m_reg[v60_reg::sp], 4) == origin + length) return agreed;  // a call
    if (&flags == &settings[0]) first = static_cast<int32_t>(pc - origin);
  }
  return first;
}

struct result {
  bool stopped;  // the CPU halted on it
  bool failed;   // it ended its child: a crash or a sanitizer's report
  int32_t outcome;
};

// Runs the probes in child processes, so that a probe that ends the process
// is reported and the next child goes on after it.
std::vector<result> run_probes(const std::vector<probe>& probes,
                               const std::vector<uint32_t>& lengths) {
  std::vector<result> results(probes.size(), {true, false, 0});
  size_t next = 0;
  test_bus bus;
  bus.logging = false;
  while (next < probes.size()) {
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) throw std::runtime_error("pipe");
    fflush(nullptr);
    pid_t child = fork();
    if (child < 0) throw std::runtime_error("fork");
    if (child == 0) {
      close(pipe_ends[0]);
      int null = open("/dev/null", O_WRONLY);
      dup2(null, STDERR_FILENO);
      for (size_t i = next; i < probes.size(); ++i) {
        int32_t record[2] = {static_cast<int32_t>(i),
                             interpreter_outcome(bus, probes[i].program.bytes(), lengths[i])};
        if (write(pipe_ends[1], record, sizeof record) != sizeof record) _exit(3);
      }
      _exit(0);
    }
    close(pipe_ends[1]);
    int32_t record[2];
    size_t last = next;
    bool any = false;
    while (read(pipe_ends[0], record, sizeof record) == sizeof record) {
      results[record[0]] = {record[1] == halted, false, record[1]};
      last = static_cast<size_t>(record[0]);
      any = true;
    }
    close(pipe_ends[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) break;
    // The probe after the last reported one ended the child.
    size_t ended = any ? last + 1 : next;
    if (ended < probes.size()) results[ended].failed = true;
    next = ended + 1;
  }
  return results;
}

// Instructions whose every run transfers control with no address to compare.
const std::set<std::string> transfers = {"jmp", "ret", "retis", "retiu", "rsr", "br"};

TEST(v60_cross, EveryInstructionDisassemblesToItsTextAndRunsItsLength) {
  std::vector<probe> probes;
  std::set<std::string> mnemonics;
  for (const v60_rows& rows : v60_all_rows()) {
    for (const auto& row : rows.main) {
      if (std::string(row.mnemonic).starts_with("group")) continue;
      if (mnemonics.insert(row.mnemonic).second) add_operand_probes(probes, row.mnemonic);
    }
    for (const auto& row : rows.groups) {
      if (mnemonics.insert(row.mnemonic).second) add_operand_probes(probes, row.mnemonic);
    }
    for (const auto& row : rows.counted) {
      if (mnemonics.insert(row.mnemonic).second) add_operand_probes(probes, row.mnemonic);
    }
  }
  std::vector<uint32_t> lengths;
  for (const probe& p : probes) {
    uint32_t length = 0;
    std::string text = disassemble(p.program.bytes(), length);
    const assembler::line& line = p.program.lines().at(0);
    EXPECT_EQ(text, line.text) << p.mnemonic;
    EXPECT_EQ(length, line.length) << line.text;
    lengths.push_back(length);
  }
  std::vector<result> results = run_probes(probes, lengths);
  std::set<std::string> agreeing;

  for (size_t i = 0; i < probes.size(); ++i) {
    const std::string& text = probes[i].program.lines()[0].text;
    EXPECT_FALSE(results[i].failed) << text << ": the interpreter did not stop cleanly";
    if (results[i].stopped) continue;
    if (results[i].outcome == agreed) {
      agreeing.insert(probes[i].mnemonic);
    } else if (!transfers.count(probes[i].mnemonic)) {
      ADD_FAILURE() << text << ": the disassembler says " << lengths[i]
                    << " bytes, the interpreter stepped " << results[i].outcome;
    }
  }
  // Every instruction ran to its length at least once.
  for (const std::string& mnemonic : mnemonics) {
    if (!transfers.count(mnemonic)) {
      EXPECT_TRUE(agreeing.count(mnemonic)) << mnemonic;
    }
  }
  EXPECT_GT(probes.size(), 4000u);
}

// The instructions the interpreter stops on still assemble and disassemble.
TEST(v60_cross, InstructionsThatStopTheProgramDisassembleToTheirText) {
  const char* const stopping[] = {
      "getra",   "getpte",  "getate",  "updpte",  "update", "caxi",   "cvt.ls", "cvt.lw",
      "cvt.sl",  "cvt.wl",  "sch0bsd", "sch1bsd", "notbsu", "notbsd", "andbsu", "andbsd",
      "andnbsu", "andnbsd", "orbsu",   "orbsd",   "ornbsu", "ornbsd", "xorbsu", "xorbsd",
      "xornbsu", "xornbsd", "cmpbfs",  "cmpbfz",  "cmpbfl", "cmpf.l", "movf.l", "negf.l",
      "absf.l",  "sclf.l",  "addf.l",  "subf.l",  "mulf.l", "divf.l"};
  for (const char* mnemonic : stopping) {
    std::vector<probe> probes;
    add_operand_probes(probes, mnemonic);
    ASSERT_FALSE(probes.empty()) << mnemonic;
    for (const probe& p : probes) {
      uint32_t length = 0;
      EXPECT_EQ(disassemble(p.program.bytes(), length), p.program.lines()[0].text);
      EXPECT_EQ(length, p.program.lines()[0].length) << p.program.lines()[0].text;
    }
  }
}

}  // namespace v60_cross_test
}  // namespace v60_test
