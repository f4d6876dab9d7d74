// Native code per V60 function with asmjit: the generated code, the call-outs
// it makes into the interpreter and the runtime, and RAM code compiled on
// demand. Generated code keeps the CPU (its argument) in RBX, the CPU's
// live cycle counter, which is the runtime's budget, in R12 and the CPU's
// program space (m_program, which a CPU never changes) in R15; it reaches
// every field by displacement from those. Besides the byte load, the bit test and
// the short branches, word moves and arithmetic between registers and
// immediates are generated inline; calls to functions of the same build go
// straight to their code.
#include <asmjit/x86.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <optional>
#include <regex>
#include <type_traits>
#include <unordered_map>

#include "base/log/log.h"
#include "chips/rec/analysis.h"
#include "chips/rec/rec.h"

namespace rec {

struct compiled_function {
  uint32_t entry = 0;
  native_function code = nullptr;
  std::unordered_map<uint32_t, void*> resume;  // V60 PC -> its native code
  uint32_t ram_start = 0, ram_end = 0;         // both 0 outside RAM
  std::vector<unsigned char> ram_bytes;        // the range as compiled
  std::unordered_map<uint32_t, uint32_t> lengths;
  std::deque<v60_decoded> records;  // decoded instructions the code runs (stable addresses)
  native_overlay_stats* overlay = nullptr;
  std::shared_ptr<native_overlay_stats> keep_overlay;
};

class native_program {
 public:
  asmjit::JitRuntime jit;  // owns every function's code; declared first, freed last
  std::vector<std::unique_ptr<compiled_function>> functions;
  std::vector<entry> entries;
  std::vector<ram_range> ram_ranges;
  std::vector<unsigned char> image;
  std::shared_ptr<native_overlay_stats> overlay;
};

namespace {

using namespace asmjit;

static_assert(std::is_standard_layout_v<v60_state>);

constexpr int32_t field(size_t offset) {
  return static_cast<int32_t>(offset);
}
constexpr int32_t reg_field(int n) {
  return field(offsetof(v60_state, m_reg) + 4 * static_cast<size_t>(n));
}
constexpr int32_t pc_field = reg_field(v60_reg::pc);
constexpr int32_t prev_pc_field = field(offsetof(v60_state, m_prev_pc));
constexpr int32_t live_cycles_field = field(offsetof(v60_state, m_live_cycles));
constexpr int32_t irq_line_field = field(offsetof(v60_state, m_irq_line));
constexpr int32_t cy_field = field(offsetof(v60_state, m_cy));
constexpr int32_t ov_field = field(offsetof(v60_state, m_ov));
constexpr int32_t s_field = field(offsetof(v60_state, m_s));
constexpr int32_t z_field = field(offsetof(v60_state, m_z));

v60_cpu& cpu_of(v60_state* state) {
  return static_cast<v60_cpu&>(*state);
}

void charge_and_check(v60_cpu& cpu) {
  int32_t& left = *cpu.m_live_cycles;
  left -= 8;
  if (left <= 0 || cpu.m_irq_line) yield();
}

// --- call-outs of generated code ---

// One instruction through the interpreter's handler. A handler that returns a
// length must agree with the analysis; running on from a wrong PC would
// execute the middle of an instruction.
uint32_t interpret_one(v60_state* state, uint32_t expected_length) {
  v60_cpu& cpu = cpu_of(state);
  uint32_t pc = cpu.m_reg[v60_reg::pc];
  cpu.m_prev_pc = pc;
  uint8_t opcode = cpu.m_opcode_bus->read8(pc);
  uint32_t length = (cpu.*v60_cpu::opcode_table[opcode])();
  if (length != 0) {
    if (length != expected_length) fail_length_mismatch(pc, length, expected_length);
    cpu.m_reg[v60_reg::pc] = pc + length;
  }
  charge_and_check(cpu);
  return length;
}

// A read of the inline memory forms whose page has no direct pointer.
template <typename T>
uint32_t read_on_bus(v60_state* state, uint32_t address) {
  return state->m_program->read<T>(address);
}

template <typename T>
void write_on_bus(v60_state* state, uint32_t address, uint32_t value) {
  state->m_program->write<T>(address, static_cast<T>(value));
}

void yield_now() {
  yield();
}

void dispatch_pc(v60_state* state) {
  dispatch(state->m_reg[v60_reg::pc]);
}

void dispatch_at(uint32_t address) {
  dispatch(address);
}

void leave(uint32_t function_entry, v60_state* state) {
  uint32_t pc = state->m_reg[v60_reg::pc];
  log_leave(function_entry, pc);
  dispatch(pc);
}

bool ram_bytes_match(const compiled_function& f, v60_state* state, uint32_t pc, uint32_t length) {
  const v60_space& program = *state->m_program;
  for (uint32_t i = 0; i < length; ++i) {
    if (program.read8(pc + i) != f.ram_bytes[pc + i - f.ram_start]) return false;
  }
  return true;
}

// Where the code goes on when PC left the straight path: the same function's
// code for PC when it has some (and, in RAM, the bytes are still those compiled).
void* resume_address(compiled_function* f, v60_state* state) {
  uint32_t pc = state->m_reg[v60_reg::pc];
  if (!f->ram_bytes.empty()) {
    auto length = f->lengths.find(pc);
    if (length == f->lengths.end() || !ram_bytes_match(*f, state, pc, length->second)) {
      return nullptr;
    }
  }
  auto found = f->resume.find(pc);
  return found == f->resume.end() ? nullptr : found->second;
}

bool check_ram_instruction(compiled_function* f, v60_state* state, uint32_t pc) {
  if (f->ram_bytes.empty()) return true;
  if (ram_bytes_match(*f, state, pc, f->lengths[pc])) return true;
  f->overlay->failed_byte_checks += 1;
  return false;
}

void undecodable_at(uint32_t pc) {
  fail_undecodable(pc);
}

// --- code generation ---

struct error_flag : ErrorHandler {
  bool failed = false;
  void handleError(Error, const char*, BaseEmitter*) override { failed = true; }
};

bool parse_decimal(const std::ssub_match& group, uint32_t limit, uint32_t& out) {
  const std::string digits = group.str();
  if (digits.size() > 3) return false;
  out = static_cast<uint32_t>(std::stoul(digits));
  return out <= limit;
}

bool parse_hex(const std::ssub_match& group, uint32_t limit, uint32_t& out) {
  const std::string digits = group.str();
  if (digits.size() > 8) return false;
  uint64_t value = std::stoull(digits, nullptr, 16);
  if (value > limit) return false;
  out = static_cast<uint32_t>(value);
  return true;
}

// A general register as the disassembler names it: R0 to R28, AP, FP, SP.
bool parse_register(const std::ssub_match& group, uint32_t& out) {
  const std::string name = group.str();
  if (name == "AP" || name == "FP" || name == "SP") {
    out = name == "AP" ? 29 : name == "FP" ? 30 : 31;
    return true;
  }
  if (name.size() < 2 || name.size() > 3 || name[0] != 'R') return false;
  out = static_cast<uint32_t>(std::stoul(name.substr(1)));
  return out <= 31;
}

// A handler's code address, when the member pointer names a plain
// (non-virtual) function that takes the object as it is; else null.
void* handler_address(v60_cpu::handler handler) {
  struct member_pointer {
    uintptr_t address;
    ptrdiff_t adjustment;
  };
  static_assert(sizeof(member_pointer) == sizeof(v60_cpu::handler));
  member_pointer parts;
  std::memcpy(&parts, &handler, sizeof parts);
  if ((parts.address & 1) != 0 || parts.adjustment != 0) return nullptr;
  return reinterpret_cast<void*>(parts.address);
}

// Generated code holds the CPU as its state record; the handlers take it as
// the CPU object, which must then start at the same address.
bool direct_handlers_possible() {
  v60_cpu* cpu = current_cpu();
  if (!cpu || static_cast<void*>(static_cast<v60_state*>(cpu)) != static_cast<void*>(cpu)) {
    return false;
  }
  for (v60_cpu::handler handler : v60_cpu::opcode_table) {
    if (!handler_address(handler)) return false;
  }
  return true;
}

class compile_context {
 public:
  // `callees` names the compiled functions of the same build by entry, so
  // that calls to them need no dispatcher search (null: every call dispatches).
  compile_context(JitRuntime& jit, const analysis& found, const function& f, compiled_function& out,
                  bool native_ops, native_stats& counts, const std::vector<unsigned char>& image,
                  const std::unordered_map<uint32_t, compiled_function*>* callees = nullptr)
      : m_jit(jit),
        m_found(found),
        m_function(f),
        m_out(out),
        m_native_ops(native_ops),
        m_image(image),
        m_counts(counts),
        m_callees(callees) {}

  // False (with the message) when an instruction crosses its RAM range or the
  // code could not be made.
  bool generate() {
    if (m_code.init(m_jit.environment()) != kErrorOk) return false;
    m_code.setErrorHandler(&m_errors);
    x86::Assembler assembler(&m_code);
    a = &assembler;
    for (uint32_t pc : m_function.instructions) {
      m_members.insert(pc);
      m_labels[pc] = a->newLabel();
    }
    m_exit = a->newLabel();
    m_return = a->newLabel();

    a->push(x86::rbx);
    a->push(x86::r12);
    a->push(x86::r13);
    a->push(x86::r14);
    a->push(x86::r15);
    a->mov(x86::rbx, x86::rdi);
    a->mov(x86::r12, x86::qword_ptr(x86::rbx, live_cycles_field));
    a->mov(x86::r15, x86::qword_ptr(x86::rbx, field(offsetof(v60_state, m_program))));
    a->cmp(pc_ptr(), imm(m_function.entry));
    a->jne(m_exit);

    // Loop heads (targets of branches back from later code) start on a
    // fetch block of their own.
    std::set<uint32_t> loop_heads;
    for (uint32_t pc : m_function.instructions) {
      for (uint32_t target : m_found.instructions.at(pc).targets) {
        if (target <= pc && m_members.count(target)) loop_heads.insert(target);
      }
    }
    const auto& order = m_function.instructions;
    for (size_t i = 0; i < order.size(); ++i) {
      const instruction& insn = m_found.instructions.at(order[i]);
      const uint32_t next = insn.pc + insn.length;
      if (loop_heads.count(insn.pc)) a->align(AlignMode::kCode, 32);
      a->bind(m_labels[insn.pc]);
      m_counts.instructions += 1;
      if (!m_out.ram_bytes.empty()) {
        if (insn.pc < m_out.ram_start || next > m_out.ram_end) {
          log_once({"rec", "RAM instruction crosses its executable range"},
                   "rec: RAM instruction %06x crosses its executable range\n", insn.pc);
          return false;
        }
        m_out.lengths[insn.pc] = insn.length;
        a->mov(x86::rdi, imm(reinterpret_cast<uint64_t>(&m_out)));
        a->mov(x86::rsi, x86::rbx);
        a->mov(x86::edx, imm(insn.pc));
        call(reinterpret_cast<void*>(&check_ram_instruction));
        a->test(x86::al, x86::al);
        a->jz(m_exit);
      }
      if (insn.kind == flow_kind::bad) {
        a->mov(x86::edi, imm(insn.pc));
        call(reinterpret_cast<void*>(&undecodable_at));
        a->jmp(m_return);
        continue;
      }
      bool falls_through = true;
      if (m_native_ops && inline_form(insn, falls_through)) {
        m_counts.native_op_instructions += 1;
      } else {
        falls_through = interpreted(insn);
      }
      if (!falls_through) continue;
      if (i + 1 < order.size() && order[i + 1] == next) continue;
      if (m_members.count(next)) {
        a->jmp(m_labels[next]);
      } else {
        a->mov(x86::edi, imm(next));
        call(reinterpret_cast<void*>(&dispatch_at));
        a->jmp(m_return);
      }
    }

    Label leave_label = a->newLabel();
    a->bind(m_exit);
    a->mov(x86::rdi, imm(reinterpret_cast<uint64_t>(&m_out)));
    a->mov(x86::rsi, x86::rbx);
    call(reinterpret_cast<void*>(&resume_address));
    a->test(x86::rax, x86::rax);
    a->jz(leave_label);
    a->jmp(x86::rax);
    a->bind(leave_label);
    a->mov(x86::edi, imm(m_function.entry));
    a->mov(x86::rsi, x86::rbx);
    call(reinterpret_cast<void*>(&leave));
    a->bind(m_return);
    a->pop(x86::r15);
    a->pop(x86::r14);
    a->pop(x86::r13);
    a->pop(x86::r12);
    a->pop(x86::rbx);
    a->ret();
    // Slow paths, out of the straight line of the code they return to.
    for (size_t i = 0; i < m_cold.size(); ++i) m_cold[i]();
    for (const auto& [label, insn] : m_mismatches) {
      a->bind(label);
      a->mov(x86::edi, imm(insn->pc));
      a->mov(x86::esi, x86::r13d);
      a->mov(x86::edx, imm(insn->length));
      call(reinterpret_cast<void*>(&fail_length_mismatch));
    }

    if (m_errors.failed) return false;
    native_function code = nullptr;
    if (m_jit.add(&code, &m_code) != kErrorOk || !code) return false;
    m_out.entry = m_function.entry;
    m_out.code = code;
    m_counts.code_bytes += m_code.codeSize();
    auto base = reinterpret_cast<unsigned char*>(code);
    for (const auto& [pc, label] : m_labels) {
      m_out.resume[pc] = base + m_code.labelOffsetFromBase(label);
    }
    return true;
  }

 private:
  static x86::Mem pc_ptr() { return x86::dword_ptr(x86::rbx, pc_field); }
  static x86::Mem byte_field(int32_t offset) { return x86::byte_ptr(x86::rbx, offset); }

  void call(void* target) {
    a->mov(x86::rax, imm(reinterpret_cast<uint64_t>(target)));
    a->call(x86::rax);
  }

  void jump_if_pc(uint32_t target) {
    if (!m_members.count(target)) return;
    a->cmp(pc_ptr(), imm(target));
    a->je(m_labels[target]);
  }

  // What the slow path of the budget check looks at after the runtime
  // returned: an interrupt handler may have returned elsewhere (a task
  // switch), and the code that follows must not run for the wrong PC.
  enum class after_yield {
    nothing,      // the code that follows compares PC itself
    handler_pc,   // with a length in R13, PC must be where that length led
    straight_pc,  // PC must still be the next instruction's
  };

  // Every instruction costs 8 of the budget; a spent budget or a raised IRQ
  // line takes the runtime's slow path.
  void cycle_check(after_yield check = after_yield::nothing, const instruction* insn = nullptr) {
    Label slow = a->newLabel(), done = a->newLabel();
    a->sub(x86::dword_ptr(x86::r12), 8);
    a->jle(slow);
    a->cmp(byte_field(irq_line_field), 0);
    a->jne(slow);
    a->bind(done);
    m_cold.push_back([this, slow, done, check, insn] {
      a->bind(slow);
      call(reinterpret_cast<void*>(&yield_now));
      if (check == after_yield::handler_pc) check_pc_after(*insn);
      if (check == after_yield::straight_pc) {
        a->cmp(pc_ptr(), imm(insn->pc + insn->length));
        a->jne(m_exit);
      }
      a->jmp(done);
    });
  }

  // With a length in R13: PC must be the next instruction's, else the exit path.
  void check_pc_after(const instruction& insn) {
    Label set_pc_itself = a->newLabel();
    a->test(x86::r13d, x86::r13d);
    a->jz(set_pc_itself);
    a->cmp(pc_ptr(), imm(insn.pc + insn.length));
    a->jne(m_exit);
    a->bind(set_pc_itself);
  }

  // After an inline form that goes on with the next instruction: PC is set
  // to it, and only the slow path can move it elsewhere.
  void straight_tail(const instruction& insn) {
    a->mov(pc_ptr(), imm(insn.pc + insn.length));
    cycle_check(after_yield::straight_pc, &insn);
  }

  // After an inline form: on to a target of this function, or the next
  // instruction when PC is there, else the exit path.
  void branch_tail(const instruction& insn, bool with_targets) {
    if (with_targets) {
      for (uint32_t target : insn.targets) jump_if_pc(target);
    }
    a->cmp(pc_ptr(), imm(insn.pc + insn.length));
    a->jne(m_exit);
  }

  void begin_inline(const instruction& insn) {
    a->mov(x86::dword_ptr(x86::rbx, prev_pc_field), imm(insn.pc));
  }

  // The interpreter's handler for the instruction's opcode, called directly:
  // the analysed code is fixed ROM, or RAM whose bytes were just checked. With
  // native ops, an instruction the interpreter keeps a decoded record for runs
  // from a record decoded here, which skips its decoding where the bytes in
  // its fetch page are still the image's. The length stays in R13 across the
  // budget check.
  void call_handler(const instruction& insn) {
    a->mov(x86::dword_ptr(x86::rbx, prev_pc_field), imm(insn.pc));
    a->mov(x86::rdi, x86::rbx);
    v60_decoded record{};
    if (m_native_ops && uint64_t{insn.pc} + sizeof record.bytes <= m_image.size() &&
        v60_cpu::decode_record(insn.pc, m_image.data() + insn.pc, record)) {
      const v60_decoded& kept = m_out.records.emplace_back(record);
      a->mov(x86::rsi, imm(reinterpret_cast<uint64_t>(&kept)));
      call(reinterpret_cast<void*>(&v60_cpu::run_record));
    } else {
      call(handler_address(v60_cpu::opcode_table[insn.opcode]));
    }
    a->mov(x86::r13d, x86::eax);
    Label repeated = a->newLabel(), mismatch = a->newLabel();
    a->test(x86::eax, x86::eax);
    a->jz(repeated);
    a->cmp(x86::eax, imm(insn.length));
    a->jne(mismatch);
    m_mismatches.emplace_back(mismatch, &insn);
    a->add(pc_ptr(), x86::eax);
    a->bind(repeated);
    cycle_check(after_yield::handler_pc, &insn);
  }

  bool inline_form(const instruction& insn, bool& falls_through) {
    static const std::regex mov_byte(R"(^mov\.b\s+([0-9A-F]+), R(\d+)$)");
    static const std::regex test_bit(R"(^test1\s+#([0-9A-F]+), R(\d+)$)");
    std::smatch match;
    uint32_t n = 0, value = 0;
    const uint32_t next = insn.pc + insn.length;
    if (insn.text.starts_with("mov.b") && std::regex_match(insn.text, match, mov_byte) &&
        parse_decimal(match[2], 31, n) && parse_hex(match[1], 0xffffffff, value)) {
      begin_inline(insn);
      load(1, value);
      a->mov(x86::byte_ptr(x86::rbx, reg_field(static_cast<int>(n))), x86::cl);
      straight_tail(insn);
      return true;
    }
    if (insn.text.starts_with("test1") && std::regex_match(insn.text, match, test_bit) &&
        parse_hex(match[1], 31, value) && parse_decimal(match[2], 31, n)) {
      begin_inline(insn);
      a->mov(x86::eax, x86::dword_ptr(x86::rbx, reg_field(static_cast<int>(n))));
      if (value != 0) a->shr(x86::eax, imm(value));
      a->and_(x86::eax, imm(1));
      a->mov(byte_field(cy_field), x86::al);
      a->xor_(x86::eax, imm(1));
      a->mov(byte_field(z_field), x86::al);
      straight_tail(insn);
      return true;
    }
    const uint8_t form = insn.opcode & 0xef;
    if ((form == 0x64 || form == 0x65 || form == 0x6a) && insn.targets.size() == 1) {
      const uint32_t target = insn.targets[0];
      begin_inline(insn);
      if (form == 0x6a) {
        // Only the budget check's slow path can move PC from the target.
        a->mov(pc_ptr(), imm(target));
        Label slow = a->newLabel();
        a->sub(x86::dword_ptr(x86::r12), 8);
        a->jle(slow);
        a->cmp(byte_field(irq_line_field), 0);
        a->jne(slow);
        a->jmp(m_members.count(target) ? m_labels[target] : m_exit);
        m_cold.push_back([this, slow, target] {
          a->bind(slow);
          call(reinterpret_cast<void*>(&yield_now));
          jump_if_pc(target);
          a->jmp(m_exit);
        });
        falls_through = false;
        return true;
      }
      // The flag bytes are made 0 or 1 before the zero flag is tested.
      for (int32_t flag : {cy_field, ov_field, s_field, z_field}) {
        a->cmp(byte_field(flag), 0);
        a->setne(byte_field(flag));
      }
      Label not_taken = a->newLabel(), stored = a->newLabel();
      a->cmp(byte_field(z_field), 0);
      if (form == 0x64) {
        a->je(not_taken);
      } else {
        a->jne(not_taken);
      }
      a->mov(pc_ptr(), imm(target));
      a->jmp(stored);
      a->bind(not_taken);
      a->mov(pc_ptr(), imm(next));
      a->bind(stored);
      cycle_check();
      branch_tail(insn, true);
      return true;
    }
    if (memory_form(insn)) return true;
    return register_form(insn);
  }

  // Byte, halfword and word moves, arithmetic, logic and compares with an
  // operand in memory ([Rn], disp[Rn] or a direct address) and the other a
  // register, an immediate or memory too: the program space's page tables
  // looked up inline, the bus called only for a page without a direct pointer
  // or an access across its end. The accesses are the handler's, in its
  // order (source, then the destination's read, then its write); the flags
  // are the x86 flags of the same operation at the operand's width. RAM code
  // keeps its records, which see a bus access that rewrites the instruction.
  bool memory_form(const instruction& insn) {
    struct form {
      char operation;  // m(ov), a(dd), s(ub), &, |, ^, c(mp)
      uint32_t size;
    };
    form f{0, 0};
    const uint8_t opcode = insn.opcode;
    const uint8_t rows[7][3] = {{0x09, 0x1b, 0x2d}, {0x80, 0x82, 0x84}, {0xa8, 0xaa, 0xac},
                                {0xa0, 0xa2, 0xa4}, {0x88, 0x8a, 0x8c}, {0xb0, 0xb2, 0xb4},
                                {0xb8, 0xba, 0xbc}};
    const char operations[7] = {'m', 'a', 's', '&', '|', '^', 'c'};
    for (int row = 0; row < 7; ++row) {
      for (int width = 0; width < 3; ++width) {
        if (rows[row][width] == opcode) f = {operations[row], 1u << width};
      }
    }
    if (f.size == 0 || !m_out.ram_bytes.empty()) return false;
    if (uint64_t{insn.pc} + sizeof(v60_decoded::bytes) > m_image.size()) return false;
    v60_decoded record{};
    if (!v60_cpu::decode_record(insn.pc, m_image.data() + insn.pc, record)) return false;
    const v60_decoded_operand& source = record.first;
    const v60_decoded_operand& target = record.second;
    if (2u + source.length + target.length != insn.length) return false;
    const auto in_memory = [](const v60_decoded_operand& op) {
      return op.kind == v60_kind::reg_indirect || op.kind == v60_kind::displacement ||
             op.kind == v60_kind::direct || op.kind == v60_kind::autoincrement ||
             op.kind == v60_kind::autodecrement;
    };
    const auto in_register = [](const v60_decoded_operand& op) {
      return op.kind == v60_kind::compact || op.kind == v60_kind::reg_direct;
    };
    const bool source_ok = in_memory(source) || in_register(source) ||
                           source.kind == v60_kind::quick || source.kind == v60_kind::immediate;
    if (!source_ok || !(in_memory(target) || in_register(target))) return false;
    if (!in_memory(source) && !in_memory(target)) return false;
    const auto register_of = [&](const v60_decoded_operand& op) {
      return static_cast<int>(op.kind == v60_kind::compact ? record.inst & 0x1f : op.reg);
    };
    const uint32_t size = f.size;
    begin_inline(insn);
    // The source's value, zero-extended, in ECX; a constant one that is
    // added to memory is taken where it is used.
    const bool constant = !in_memory(source) && !in_register(source);
    const bool read_modify_write = !in_register(target) && f.operation != 'm';
    if (in_register(source)) {
      const int32_t at = reg_field(register_of(source));
      if (size == 1) a->movzx(x86::ecx, x86::byte_ptr(x86::rbx, at));
      if (size == 2) a->movzx(x86::ecx, x86::word_ptr(x86::rbx, at));
      if (size == 4) a->mov(x86::ecx, x86::dword_ptr(x86::rbx, at));
    } else if (constant) {
      if (!read_modify_write) a->mov(x86::ecx, imm(source.value));
    } else {
      effective_address(source, size);
      load(size, known_address(source));
      step_after(source, size);
    }
    if (in_register(target)) {
      const int32_t at = reg_field(register_of(target));
      if (f.operation != 'm') {
        a->mov(x86::eax, x86::dword_ptr(x86::rbx, at));
        operate(f.operation, size, x86::eax, x86::ecx);
      } else {
        a->mov(x86::eax, x86::ecx);
      }
      if (f.operation != 'c') {
        if (size == 1) a->mov(x86::byte_ptr(x86::rbx, at), x86::al);
        if (size == 2) a->mov(x86::word_ptr(x86::rbx, at), x86::ax);
        if (size == 4) a->mov(x86::dword_ptr(x86::rbx, at), x86::eax);
      }
    } else if (f.operation == 'm') {
      effective_address(target, size);
      store(size, known_address(target));
      step_after(target, size);
    } else {
      // The source waits in R13 and the destination's address in R14
      // (callee-saved, so the bus leaves them) while the destination is read.
      const std::optional<uint32_t> known = known_address(target);
      // A destination taken by address steps its register before it is
      // read; one that is only compared, after.
      if (!constant) a->mov(x86::r13d, x86::ecx);
      effective_address(target, size);
      if (!known) a->mov(x86::r14d, x86::eax);
      if (f.operation != 'c') step_after(target, size);
      load(size, known);
      if (constant) {
        operate(f.operation, size, x86::ecx, sized_constant(source.value, size));
      } else {
        operate(f.operation, size, x86::ecx, x86::r13);
      }
      if (f.operation != 'c') {
        if (!known) a->mov(x86::eax, x86::r14d);
        store(size, known);
      } else {
        step_after(target, size);
      }
    }
    straight_tail(insn);
    return true;
  }

  // The address of a direct operand, which the code can use as a constant.
  static std::optional<uint32_t> known_address(const v60_decoded_operand& op) {
    if (op.kind != v60_kind::direct) return std::nullopt;
    return op.value;
  }

  // EAX = the operand's effective address (not yet masked to 24 bits) for
  // an access of `size`; none for a direct address, which the accesses take
  // as a constant. An autodecrement's register steps down first.
  void effective_address(const v60_decoded_operand& op, uint32_t size) {
    if (op.kind == v60_kind::direct) return;
    const x86::Mem reg = x86::dword_ptr(x86::rbx, reg_field(op.reg));
    if (op.kind == v60_kind::autodecrement) a->sub(reg, imm(size));
    a->mov(x86::eax, reg);
    if (op.kind == v60_kind::displacement) a->add(x86::eax, imm(static_cast<int32_t>(op.value)));
  }

  // An autoincrement's register steps up once its operand was reached.
  void step_after(const v60_decoded_operand& op, uint32_t size) {
    if (op.kind == v60_kind::autoincrement) {
      a->add(x86::dword_ptr(x86::rbx, reg_field(op.reg)), imm(size));
    }
  }

  // `target` (a register) op= `source` (a register or a constant) at the
  // width, and the V60's flags.
  void operate(char operation, uint32_t size, x86::Gp target, const Operand& source) {
    const auto at_width = [size](const Operand& op) -> Operand {
      if (!op.isReg()) return op;
      const x86::Gp& reg = op.as<x86::Gp>();
      return size == 1 ? Operand(reg.r8()) : size == 2 ? Operand(reg.r16()) : Operand(reg.r32());
    };
    const x86::Inst::Id id = operation == 'a'                       ? x86::Inst::kIdAdd
                             : operation == 's' || operation == 'c' ? x86::Inst::kIdSub
                             : operation == '&'                     ? x86::Inst::kIdAnd
                             : operation == '|'                     ? x86::Inst::kIdOr
                                                                    : x86::Inst::kIdXor;
    a->emit(id, at_width(target), at_width(source));
    store_flags(operation == 'a' || operation == 's' || operation == 'c');
  }

  // A constant source of `size` bytes as the immediate of an operation at that width.
  static Imm sized_constant(uint32_t value, uint32_t size) {
    if (size == 1) return imm(static_cast<int8_t>(value));
    if (size == 2) return imm(static_cast<int16_t>(value));
    return imm(static_cast<int32_t>(value));
  }

  // ECX = the value of `size` bytes at the address in EAX (or the known
  // address): from its page when the program space has one for it, a byte
  // from its device page when it has one of those, else on the bus.
  void load(uint32_t size, std::optional<uint32_t> known = std::nullopt) {
    Label bus = a->newLabel(), loaded = a->newLabel();
    x86::Mem at = page_of(offsetof(v60_space, read_pages), size, bus, known);
    at.setSize(size);
    if (size == 4) {
      a->mov(x86::ecx, at);
    } else {
      a->movzx(x86::ecx, at);
    }
    a->bind(loaded);
    m_cold.push_back([this, bus, loaded, size, known] {
      a->bind(bus);
      if (size == 1) device_read(loaded, known);
      if (known) a->mov(x86::esi, imm(*known & 0xffffff));
      a->mov(x86::rdi, x86::rbx);
      if (size == 1) call(reinterpret_cast<void*>(&read_on_bus<uint8_t>));
      if (size == 2) call(reinterpret_cast<void*>(&read_on_bus<uint16_t>));
      if (size == 4) call(reinterpret_cast<void*>(&read_on_bus<uint32_t>));
      a->mov(x86::ecx, x86::eax);
      a->jmp(loaded);
    });
  }

  // With the address in ESI (unless it is known): ECX = the byte its
  // device page reads and a jump to `loaded`, or on when the program space
  // has no device entry for its page. A byte the entry names a source for is
  // read here, with the entry's one-cycle charge to the live counter (R12);
  // any other calls the entry's function.
  void device_read(Label loaded, std::optional<uint32_t> known) {
    Label none = a->newLabel(), by_call = a->newLabel();
    a->mov(x86::rdx, x86::qword_ptr(x86::r15, field(offsetof(v60_space, device_pages))));
    a->test(x86::rdx, x86::rdx);
    a->jz(none);
    // RDX = the page's entry, ESI the masked address.
    if (known) {
      a->add(x86::rdx, imm(((*known & 0xffffff) >> 16) * sizeof(v60_device_page)));
    } else {
      a->and_(x86::esi, imm(0xffffff));
      a->mov(x86::eax, x86::esi);
      a->shr(x86::eax, imm(16));
      a->imul(x86::eax, x86::eax, imm(sizeof(v60_device_page)));
      a->add(x86::rdx, x86::rax);
    }
    const auto entry = [](size_t offset) { return x86::qword_ptr(x86::rdx, field(offset)); };
    a->mov(x86::r9, entry(offsetof(v60_device_page, byte_sources)));
    a->test(x86::r9, x86::r9);
    a->jz(by_call);
    if (known) {
      a->mov(x86::ecx, imm(*known & (v60_page_bytes - 1)));
    } else {
      a->mov(x86::ecx, x86::esi);
      a->and_(x86::ecx, imm(v60_page_bytes - 1));
    }
    a->sub(x86::ecx, x86::dword_ptr(x86::rdx, field(offsetof(v60_device_page, source_start))));
    a->cmp(x86::ecx, x86::dword_ptr(x86::rdx, field(offsetof(v60_device_page, source_count))));
    a->jae(by_call);
    a->mov(x86::r9, x86::qword_ptr(x86::r9, x86::rcx, 3));
    a->test(x86::r9, x86::r9);
    a->jz(by_call);
    a->movzx(x86::ecx, x86::byte_ptr(x86::r9));
    a->cmp(x86::dword_ptr(x86::r12), imm(INT32_MIN));
    a->je(loaded);
    a->sub(x86::dword_ptr(x86::r12), 1);
    a->jmp(loaded);
    a->bind(by_call);
    a->mov(x86::r8, entry(offsetof(v60_device_page, read8)));
    a->test(x86::r8, x86::r8);
    a->jz(none);
    if (known) a->mov(x86::esi, imm(*known & 0xffffff));
    a->mov(x86::rdi, entry(offsetof(v60_device_page, owner)));
    a->call(x86::r8);
    a->movzx(x86::ecx, x86::al);
    a->jmp(loaded);
    a->bind(none);
  }

  // Stores ECX's low `size` bytes at the address in EAX (or the known
  // address), as load reads.
  void store(uint32_t size, std::optional<uint32_t> known = std::nullopt) {
    Label bus = a->newLabel(), stored = a->newLabel();
    x86::Mem at = page_of(offsetof(v60_space, write_pages), size, bus, known);
    at.setSize(size);
    if (size == 1) a->mov(at, x86::cl);
    if (size == 2) a->mov(at, x86::cx);
    if (size == 4) a->mov(at, x86::ecx);
    a->bind(stored);
    m_cold.push_back([this, bus, stored, size, known] {
      a->bind(bus);
      if (known) a->mov(x86::esi, imm(*known & 0xffffff));
      a->mov(x86::rdi, x86::rbx);
      a->mov(x86::edx, x86::ecx);
      if (size == 1) call(reinterpret_cast<void*>(&write_on_bus<uint8_t>));
      if (size == 2) call(reinterpret_cast<void*>(&write_on_bus<uint16_t>));
      if (size == 4) call(reinterpret_cast<void*>(&write_on_bus<uint32_t>));
      a->jmp(stored);
    });
  }

  // The host bytes of an access of `size` at the address in EAX (or the
  // known address) in the program space's table at `table`; or a jump to
  // `bus`, with the address in ESI when it was in EAX, when there is no
  // page or the access crosses its end.
  x86::Mem page_of(size_t table, uint32_t size, Label bus, std::optional<uint32_t> known) {
    if (!known) a->mov(x86::esi, x86::eax);
    a->mov(x86::rdx, x86::qword_ptr(x86::r15, field(table)));
    a->test(x86::rdx, x86::rdx);
    a->jz(bus);
    if (known) {
      const uint32_t address = *known & 0xffffff;
      const uint32_t offset = address & (v60_page_bytes - 1);
      if (offset > v60_page_bytes - size) {
        a->jmp(bus);
      } else {
        a->mov(x86::rdx, x86::qword_ptr(x86::rdx, field((address >> 16) * sizeof(void*))));
        a->test(x86::rdx, x86::rdx);
        a->jz(bus);
      }
      return x86::ptr(x86::rdx, field(offset));
    }
    a->and_(x86::eax, imm(0xffffff));
    a->mov(x86::r8d, x86::eax);
    a->shr(x86::r8d, imm(16));
    a->mov(x86::rdx, x86::qword_ptr(x86::rdx, x86::r8, 3));
    a->test(x86::rdx, x86::rdx);
    a->jz(bus);
    a->and_(x86::eax, imm(v60_page_bytes - 1));
    a->cmp(x86::eax, imm(v60_page_bytes - size));
    a->ja(bus);
    return x86::ptr(x86::rdx, x86::rax);
  }

  // Word arithmetic, logic, moves and left shifts between registers and
  // immediates, with the interpreter's flags: the x86 flags of the same
  // operation are the V60's (CY the carry or borrow, OV the signed overflow).
  // Logic clears OV and keeps CY; a move keeps every flag.
  bool register_form(const instruction& insn) {
    // The disassembler names R29 to R31 AP, FP and SP.
    static const std::regex two_operands(
        R"(^(add|sub|cmp|and|or|xor|mov)\.w\s+(?:(R\d+|AP|FP|SP)|#([0-9A-F]+)), (R\d+|AP|FP|SP)$)");
    static const std::regex one_operand(R"(^(inc|dec)\.w\s+(R\d+|AP|FP|SP)$)");
    static const std::regex shift(R"(^shl\.w\s+#([0-9A-F]+), (R\d+|AP|FP|SP)$)");
    const std::string& text = insn.text;
    if (!text.starts_with("add.w") && !text.starts_with("sub.w") && !text.starts_with("cmp.w") &&
        !text.starts_with("and.w") && !text.starts_with("or.w") && !text.starts_with("xor.w") &&
        !text.starts_with("mov.w") && !text.starts_with("inc.w") && !text.starts_with("dec.w") &&
        !text.starts_with("shl.w")) {
      return false;
    }
    std::smatch match;
    uint32_t source = 0, destination = 0;
    const bool stepped = text.starts_with("inc") || text.starts_with("dec");
    const bool shifted = text.starts_with("shl");
    if (!stepped && !shifted && std::regex_match(text, match, two_operands)) {
      const std::string operation = match[1].str();
      const bool from_register = match[2].matched;
      if (!parse_register(match[4], destination)) return false;
      if (from_register ? !parse_register(match[2], source)
                        : !parse_hex(match[3], 0xffffffff, source)) {
        return false;
      }
      begin_inline(insn);
      if (from_register) {
        a->mov(x86::ecx, x86::dword_ptr(x86::rbx, reg_field(static_cast<int>(source))));
      } else {
        a->mov(x86::ecx, imm(source));
      }
      const x86::Mem target = x86::dword_ptr(x86::rbx, reg_field(static_cast<int>(destination)));
      if (operation == "mov") {
        a->mov(target, x86::ecx);
      } else {
        a->mov(x86::eax, target);
        if (operation == "add") a->add(x86::eax, x86::ecx);
        if (operation == "sub" || operation == "cmp") a->sub(x86::eax, x86::ecx);
        if (operation == "and") a->and_(x86::eax, x86::ecx);
        if (operation == "or") a->or_(x86::eax, x86::ecx);
        if (operation == "xor") a->xor_(x86::eax, x86::ecx);
        const bool arithmetic = operation == "add" || operation == "sub" || operation == "cmp";
        store_flags(arithmetic);
        if (operation != "cmp") a->mov(target, x86::eax);
      }
    } else if (stepped && std::regex_match(text, match, one_operand)) {
      if (!parse_register(match[2], destination)) return false;
      begin_inline(insn);
      const x86::Mem target = x86::dword_ptr(x86::rbx, reg_field(static_cast<int>(destination)));
      a->mov(x86::eax, target);
      // Adding or subtracting 1 gives inc's and dec's flags, CY included.
      if (match[1].str() == "inc") {
        a->add(x86::eax, imm(1));
      } else {
        a->sub(x86::eax, imm(1));
      }
      store_flags(true);
      a->mov(target, x86::eax);
    } else if (shifted && std::regex_match(text, match, shift)) {
      // Counts of 1 to 31: CY is the last bit shifted out, OV clear.
      if (!parse_hex(match[1], 31, source) || source == 0) return false;
      if (!parse_register(match[2], destination)) return false;
      begin_inline(insn);
      const x86::Mem target = x86::dword_ptr(x86::rbx, reg_field(static_cast<int>(destination)));
      a->mov(x86::eax, target);
      a->shl(x86::eax, imm(source));
      a->setc(byte_field(cy_field));
      a->mov(byte_field(ov_field), imm(0));
      a->sets(byte_field(s_field));
      a->setz(byte_field(z_field));
      a->mov(target, x86::eax);
    } else {
      return false;
    }
    straight_tail(insn);
    return true;
  }

  // The V60 flags from the x86 flags of the operation just made; logic
  // clears OV and leaves CY.
  void store_flags(bool arithmetic) {
    if (arithmetic) {
      a->setc(byte_field(cy_field));
      a->seto(byte_field(ov_field));
    } else {
      a->mov(byte_field(ov_field), imm(0));
    }
    a->sets(byte_field(s_field));
    a->setz(byte_field(z_field));
  }

  // The callee of a call that the handler made. A direct target whose
  // function this build compiles is called straight through that function's
  // code pointer, which is what the dispatcher's search would find for it;
  // any other PC goes through the dispatcher.
  void call_callee(const instruction& insn) {
    const compiled_function* callee = nullptr;
    if (m_callees && insn.targets.size() == 1) {
      auto found = m_callees->find(insn.targets[0]);
      if (found != m_callees->end()) callee = found->second;
    }
    Label dispatched = a->newLabel(), returned = a->newLabel();
    if (callee) {
      a->cmp(pc_ptr(), imm(insn.targets[0]));
      a->jne(dispatched);
      a->mov(x86::rdi, x86::rbx);
      a->mov(x86::rax, imm(reinterpret_cast<uint64_t>(&callee->code)));
      a->call(x86::qword_ptr(x86::rax));
      a->jmp(returned);
    }
    a->bind(dispatched);
    a->mov(x86::rdi, x86::rbx);
    call(reinterpret_cast<void*>(&dispatch_pc));
    a->bind(returned);
  }

  // The interpreter call-out and what follows by kind; false when the code
  // does not fall through to the next instruction.
  bool interpreted(const instruction& insn) {
    const uint32_t next = insn.pc + insn.length;
    if (m_direct_handlers) {
      call_handler(insn);
    } else {
      a->mov(x86::rdi, x86::rbx);
      a->mov(x86::esi, imm(insn.length));
      call(reinterpret_cast<void*>(&interpret_one));
      a->mov(x86::r13d, x86::eax);
      check_pc_after(insn);
    }
    const x86::Gp length = x86::r13d;
    Label continuation = a->newLabel();
    switch (insn.kind) {
      case flow_kind::normal:
        a->test(length, length);
        a->jz(m_exit);
        return true;
      case flow_kind::branch:
      case flow_kind::jump:
        a->test(length, length);
        a->jnz(insn.kind == flow_kind::branch ? continuation : m_exit);
        for (uint32_t target : insn.targets) jump_if_pc(target);
        for (uint32_t target : insn.hinted_targets) jump_if_pc(target);
        a->jmp(m_exit);
        if (insn.kind == flow_kind::jump) return false;
        a->bind(continuation);
        return true;
      case flow_kind::call:
        a->test(length, length);
        a->jnz(continuation);
        call_callee(insn);
        a->cmp(pc_ptr(), imm(next));
        a->jne(m_exit);
        a->bind(continuation);
        return true;
      case flow_kind::ret:
      case flow_kind::bad:
        break;
    }
    a->jmp(m_return);
    return false;
  }

  JitRuntime& m_jit;
  const analysis& m_found;
  const function& m_function;
  compiled_function& m_out;
  bool m_native_ops;
  const std::vector<unsigned char>& m_image;
  native_stats& m_counts;
  CodeHolder m_code;
  error_flag m_errors;
  x86::Assembler* a = nullptr;
  std::unordered_map<uint32_t, Label> m_labels;
  std::set<uint32_t> m_members;
  Label m_exit, m_return;
  bool m_direct_handlers = direct_handlers_possible();
  std::vector<std::pair<Label, const instruction*>> m_mismatches;
  std::vector<std::function<void()>> m_cold;
  const std::unordered_map<uint32_t, compiled_function*>* m_callees;
};

bool valid_ram_ranges(const std::vector<ram_range>& ranges, const std::vector<ram_range>& writable,
                      size_t image_size) {
  for (size_t i = 0; i < ranges.size(); ++i) {
    const ram_range& r = ranges[i];
    // Code may be written into the machine's RAMs, each range within one of them.
    bool inside = r.start < r.end && r.end <= image_size &&
                  std::any_of(writable.begin(), writable.end(), [&](const ram_range& area) {
                    return r.start >= area.start && r.end <= area.end;
                  });
    if (!inside) {
      log_event("rec", "rec: invalid mutable code range %06x..%06x\n", r.start, r.end);
      return false;
    }
    for (size_t j = 0; j < i; ++j) {
      if (r.start < ranges[j].end && ranges[j].start < r.end) {
        log_event("rec", "rec: overlapping mutable code ranges at %06x\n", r.start);
        return false;
      }
    }
  }
  return true;
}

std::vector<unsigned char> read_range(v60_cpu& cpu, const ram_range& range) {
  std::vector<unsigned char> bytes(range.end - range.start);
  for (uint32_t i = 0; i < bytes.size(); ++i) {
    bytes[i] = static_cast<unsigned char>(cpu.m_program->read8(range.start + i));
  }
  return bytes;
}

// The compiled function for RAM code at pc as the range holds it now: an
// earlier compilation of the same bytes, or a new one; null, with what went
// wrong in `failure`, when the code cannot be decoded or compiled.
compiled_function* ram_function_for(native_program& program, const ram_range& range, uint32_t pc,
                                    v60_cpu& cpu, const char*& failure) {
  std::vector<unsigned char> bytes = read_range(cpu, range);
  for (const auto& f : program.functions) {
    if (f->entry == pc && f->ram_start == range.start && f->ram_bytes == bytes) {
      program.overlay->ram_functions_reused += 1;
      return f.get();
    }
  }
  std::copy(bytes.begin(), bytes.end(), program.image.begin() + range.start);
  hints only_entry;
  only_entry.entries.insert(pc);
  analysis found = analyse(program.image, only_entry, true, {range});
  auto f = std::find_if(found.functions.begin(), found.functions.end(),
                        [&](const function& candidate) { return candidate.entry == pc; });
  if (f == found.functions.end()) {
    failure = "cannot decode";
    return nullptr;
  }
  auto compiled = std::make_unique<compiled_function>();
  compiled->ram_start = range.start;
  compiled->ram_end = range.end;
  compiled->ram_bytes = std::move(bytes);
  compiled->overlay = program.overlay.get();
  compiled->keep_overlay = program.overlay;
  native_stats counts;
  compile_context context(program.jit, found, *f, *compiled, current_runtime().native_ops, counts,
                          program.image);
  if (!context.generate()) {
    failure = "couldn't compile";
    return nullptr;
  }
  program.functions.push_back(std::move(compiled));
  program.overlay->ram_functions_compiled += 1;
  return program.functions.back().get();
}

bool compile_ram_code(native_program& program, uint32_t pc) {
  auto range = std::find_if(program.ram_ranges.begin(), program.ram_ranges.end(),
                            [&](const ram_range& r) { return r.start <= pc && pc < r.end; });
  if (range == program.ram_ranges.end()) return false;
  v60_cpu& cpu = *current_cpu();
  // Nothing that owns memory may live in this frame while the code runs: the
  // coroutine can be abandoned at any point of it.
  // RAM code the guest wrote that cannot be made native halts the machine,
  // once the frame above has let go of what it owned.
  const char* failure = nullptr;
  const compiled_function* compiled = ram_function_for(program, *range, pc, cpu, failure);
  if (!compiled) {
    char message[64];
    std::snprintf(message, sizeof message, "rec: %s RAM code at %06x", failure, pc);
    halt_machine(message);
  }
  native_function code = compiled->code;
  code(&cpu);
  return true;
}

}  // namespace

bool build_native(const std::vector<unsigned char>& image, const hints& code_map,
                  const std::vector<ram_range>& writable, native_stats* stats) {
  auto start = std::chrono::steady_clock::now();
  if (!valid_ram_ranges(code_map.ram_ranges, writable, image.size())) return false;
  analysis found = analyse(image, code_map, true, {});

  auto program = std::make_shared<native_program>();
  program->ram_ranges = code_map.ram_ranges;
  if (!program->ram_ranges.empty()) program->image = image;
  program->overlay = std::make_shared<native_overlay_stats>();

  native_stats counts;
  const bool native_ops = current_runtime().native_ops;
  // Every function's record first, so that calls can name their callee's
  // code pointer before the callee is generated.
  std::unordered_map<uint32_t, compiled_function*> callees;
  for (const function& f : found.functions) {
    program->functions.push_back(std::make_unique<compiled_function>());
    program->functions.back()->overlay = program->overlay.get();
    callees[f.entry] = program->functions.back().get();
  }
  for (size_t i = 0; i < found.functions.size(); ++i) {
    const function& f = found.functions[i];
    compile_context context(program->jit, found, f, *program->functions[i], native_ops, counts,
                            image, &callees);
    if (!context.generate()) {
      log_event("rec", "rec: couldn't make native code for %06x\n", f.entry);
      return false;
    }
    counts.functions += 1;
  }
  for (const auto& f : program->functions) program->entries.push_back({f->entry, f->code});
  std::sort(program->entries.begin(), program->entries.end(),
            [](const entry& x, const entry& y) { return x.pc < y.pc; });

  native_program& kept = *program;
  install_native(program->entries.data(), program->entries.size(), program,
                 [program](uint32_t pc) { return compile_ram_code(*program, pc); });

  if (stats) {
    *stats = counts;
    stats->build_time_ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (!kept.ram_ranges.empty()) stats->overlay = kept.overlay;
  }
  return true;
}

}  // namespace rec
