// Decoded-instruction records: the run loop decodes an instruction once and
// keeps what it found (the operands' kinds, registers, displacements,
// immediates and lengths) beside the bytes it came from. Before each use the
// record's bytes are compared with the bytes now at its address, so code
// rewritten by any path (the CPU's stores, the bus, a snapshot, a device)
// is decoded again, and ROM costs no more than RAM.
//
// A record runs its instruction exactly as the handler would: it leaves every
// operand-decoder field as the decoders leave it and makes the same accesses
// in the same order. The one access that comes before a fetch is a first
// operand's read; when that read reached the bus (which may do anything), the
// second specifier's bytes are compared again and, if they changed, decoded
// as the handler would. Instructions without a record of their own kind run
// their handler after the opcode check.
#include <algorithm>
#include <utility>

#include "chips/v60/operand_format.h"

using namespace v60_detail;

namespace {

// The records' helpers sit in a namespace of their own, where the operand
// kinds' short names are declared: the same names mean addressing modes in
// the operand decoders, which may share this file's batch (kx_unity_sources).
namespace decoding {

using enum v60_kind::operand_kind;

// What an instruction does with its second operand.
enum class role : uint8_t { value, modify, store };

enum operation : int { op_add, op_sub, op_and, op_or, op_xor, op_cmp, op_mov };

template <typename D>
uint32_t signed_at(const uint8_t* bytes) {
  return static_cast<uint32_t>(static_cast<int32_t>(v60_load<D>(bytes)));
}

// The specifier at `bytes` with m bit `m`, for an operand of `size` bytes that
// is read (value) or whose address is taken; false for the modes this file
// leaves to the decoders (PC-relative, indirect, indexed, errors).
bool parse_specifier(const uint8_t* bytes, uint8_t m, uint32_t size, bool value,
                     v60_decoded_operand& out) {
  const uint8_t byte = bytes[0];
  out.byte = byte;
  out.m = m;
  out.reg = byte & 0x1f;
  out.value = 0;
  out.length = 1;
  const int group = byte >> 5;
  if (m) {
    if (group == 3)
      out.kind = reg_direct;
    else if (group == 4)
      out.kind = autoincrement;
    else if (group == 5)
      out.kind = autodecrement;
    else
      return false;
    return true;
  }
  switch (group) {
    case 0:
      out.kind = displacement, out.value = signed_at<int8_t>(bytes + 1), out.length = 2;
      return true;
    case 1:
      out.kind = displacement, out.value = signed_at<int16_t>(bytes + 1), out.length = 3;
      return true;
    case 2:
      out.kind = displacement, out.value = signed_at<int32_t>(bytes + 1), out.length = 5;
      return true;
    case 3:
      out.kind = reg_indirect;
      return true;
    case 7:
      break;
    default:
      return false;
  }
  const uint8_t entry = byte & 0x1f;
  if (entry < 16 && value) {
    out.kind = quick, out.value = byte & 0x0f;
    return true;
  }
  if (entry == 0x13) {
    out.kind = direct, out.value = v60_load<uint32_t>(bytes + 1), out.length = 5;
    return true;
  }
  if (entry == 0x14 && value) {
    out.kind = immediate;
    out.length = static_cast<uint8_t>(1 + size);
    out.value = size == 1   ? bytes[1]
                : size == 2 ? v60_load<uint16_t>(bytes + 1)
                            : v60_load<uint32_t>(bytes + 1);
    return true;
  }
  return false;
}

bool in_memory(uint8_t k) {
  return k >= reg_indirect;
}

// A runner made for one kind of operand takes it as a constant, so that
// its register and constant forms run without the kind's switch; any_kind
// reads the kind from the record. Quick and immediate operands share one
// runner (the constant is in the record either way).
constexpr uint8_t any_kind = 0xff;

template <uint8_t Kind>
[[gnu::always_inline]] inline uint8_t kind_of(const v60_decoded_operand& op) {
  if constexpr (Kind == any_kind) {
    return op.kind;
  } else {
    return Kind;
  }
}

// The effective address of a memory operand, as its register stands now.
template <typename T, uint8_t Kind = any_kind>
[[gnu::always_inline]] inline uint32_t address_of(const v60_cpu& cpu,
                                                  const v60_decoded_operand& op) {
  const uint32_t base = cpu.m_reg[op.reg];
  switch (kind_of<Kind>(op)) {
    case displacement:
      return base + op.value;
    case autodecrement:
      return base - sizeof(T);
    case direct:
      return op.value;
    default:
      return base;
  }
}

// The host bytes of a read of T at `address` in a direct page, or null when
// the read goes to the bus.
template <typename T>
[[gnu::always_inline]] inline const uint8_t* readable(const v60_space& space, uint32_t address) {
  return space.read_pages ? v60_direct<T>(space.read_pages, address & 0xffffff) : nullptr;
}

// Data accesses as v60_space makes them, with the direct page's look-up
// inline; only an access that the pages do not hold calls into the space.
template <typename T>
[[gnu::always_inline]] inline T read_data(const v60_cpu& cpu, uint32_t address) {
  if (const uint8_t* bytes = readable<T>(*cpu.m_program, address)) return v60_load<T>(bytes);
  return read_memory<T>(cpu, address);
}
template <typename T>
[[gnu::always_inline]] inline void write_data(v60_cpu& cpu, uint32_t address, T value) {
  const v60_space& space = *cpu.m_program;
  if (space.write_pages) {
    if (uint8_t* bytes = v60_direct<T>(space.write_pages, address & 0xffffff)) {
      return v60_store(bytes, value);
    }
  }
  write_memory<T>(cpu, address, value);
}

// Whether the instruction's bytes, in a fetch page, are still those of its record.
bool unchanged(const v60_cpu& cpu, const v60_decoded& record) {
  if (record.pc >= v60_page_count * v60_page_bytes ||
      (record.pc & (v60_page_bytes - 1)) > v60_page_bytes - sizeof record.bytes) {
    return false;
  }
  const uint8_t* page = cpu.m_fetch_pages ? cpu.m_fetch_pages[record.pc >> 16] : nullptr;
  if (page == nullptr) return false;
  const uint8_t* at = page + (record.pc & (v60_page_bytes - 1));
  return ((v60_load<uint64_t>(at) ^ record.bytes[0]) & record.mask[0]) == 0 &&
         ((v60_load<uint64_t>(at + 8) ^ record.bytes[1]) & record.mask[1]) == 0;
}

// The specifier state the decoders leave behind on entry.
void enter(v60_cpu& cpu, uint32_t address, const v60_decoded_operand& op, uint8_t size) {
  cpu.m_spec_addr = address;
  cpu.m_spec_m = op.m;
  cpu.m_op_size = size;
  cpu.m_spec_byte = op.byte;
}

// A specifier read by value (the read decoder): the value in m_am_result.
// `bytes`, when not null, are the host bytes the memory operand reads.
template <typename T, uint8_t Kind = any_kind>
[[gnu::always_inline]] inline void read_specifier(v60_cpu& cpu, uint32_t address,
                                                  const v60_decoded_operand& op,
                                                  const uint8_t* bytes = nullptr) {
  const auto read = [&cpu, bytes](uint32_t at) -> T {
    return bytes ? v60_load<T>(bytes) : read_data<T>(cpu, at);
  };
  enter(cpu, address, op, size_code<T>);
  uint32_t& reg = cpu.m_reg[op.reg];
  switch (kind_of<Kind>(op)) {
    case reg_direct:
      cpu.m_am_result = T(reg);
      break;
    case quick:
    case immediate:
      cpu.m_am_result = op.value;
      break;
    case autoincrement:
      cpu.m_am_result = read(reg);
      reg += sizeof(T);
      break;
    case autodecrement:
      reg -= sizeof(T);
      cpu.m_am_result = read(reg);
      break;
    default:
      cpu.m_am_result = read(address_of<T, Kind>(cpu, op));
      break;
  }
}

// A specifier taken by address (the address decoder): the address, or the
// register number with m_amflag set.
template <typename T, uint8_t Kind = any_kind>
[[gnu::always_inline]] inline void address_specifier(v60_cpu& cpu, uint32_t address,
                                                     const v60_decoded_operand& op) {
  enter(cpu, address, op, size_code<T>);
  uint32_t& reg = cpu.m_reg[op.reg];
  if (kind_of<Kind>(op) == reg_direct) {
    cpu.m_am_result = op.reg;
    cpu.m_amflag = 1;
    return;
  }
  cpu.m_amflag = 0;
  switch (kind_of<Kind>(op)) {
    case autoincrement:
      cpu.m_am_result = reg;
      reg += sizeof(T);
      break;
    case autodecrement:
      reg -= sizeof(T);
      cpu.m_am_result = reg;
      break;
    default:
      cpu.m_am_result = address_of<T, Kind>(cpu, op);
      break;
  }
}

// A specifier stored through (the write decoder), the value in m_write_*.
template <typename T, uint8_t Kind = any_kind>
[[gnu::always_inline]] inline void store_specifier(v60_cpu& cpu, uint32_t address,
                                                   const v60_decoded_operand& op, T value) {
  enter(cpu, address, op, size_code<T>);
  uint32_t& reg = cpu.m_reg[op.reg];
  switch (kind_of<Kind>(op)) {
    case reg_direct:
      set_register<T>(cpu, op.reg, value);
      break;
    case autoincrement:
      write_data<T>(cpu, reg, value);
      reg += sizeof(T);
      break;
    case autodecrement:
      reg -= sizeof(T);
      write_data<T>(cpu, reg, value);
      break;
    default:
      write_data<T>(cpu, address_of<T, Kind>(cpu, op), value);
      break;
  }
}

// One operand of the two-operand format into m_opN, m_opN_is_reg, m_opN_spec_len.
template <typename T, bool ByValue, uint8_t Kind = any_kind>
[[gnu::always_inline]] inline void take_operand(v60_cpu& cpu, uint32_t address,
                                                const v60_decoded_operand& op, uint32_t& out,
                                                uint8_t& is_reg, uint32_t& length,
                                                const uint8_t* bytes = nullptr) {
  if (kind_of<Kind>(op) == compact) {
    const uint32_t n = cpu.m_inst_byte & 0x1f;
    out = ByValue ? T(cpu.m_reg[n]) : n;
    is_reg = 1;
    length = 0;
    return;
  }
  if constexpr (ByValue) {
    read_specifier<T, Kind>(cpu, address, op, bytes);
  } else {
    address_specifier<T, Kind>(cpu, address, op);
  }
  length = op.length;
  out = cpu.m_am_result;
  is_reg = cpu.m_amflag;
}

// The first operand of a two-operand record, by value; true when its read
// reached the bus and the second specifier's bytes (or its page) changed.
template <typename T, uint8_t First = any_kind, uint8_t Second = any_kind>
[[gnu::always_inline]] inline bool take_first(v60_cpu& cpu, const v60_decoded& record) {
  const uint32_t pc = cpu.m_reg[v60_reg::pc];
  cpu.m_inst_byte = record.inst;
  const uint8_t* bytes = nullptr;
  bool first_on_bus = false;
  if (in_memory(kind_of<First>(record.first))) {
    bytes = readable<T>(*cpu.m_program, address_of<T, First>(cpu, record.first));
    first_on_bus = bytes == nullptr;
  }
  take_operand<T, true, First>(cpu, pc + 2, record.first, cpu.m_op1, cpu.m_op1_is_reg,
                               cpu.m_op1_spec_len, bytes);
  return first_on_bus && kind_of<Second>(record.second) != compact && !unchanged(cpu, record);
}

// The second operand after take_first, by value or by address: from the
// record, or decoded again when the bus rewrote it.
template <typename T, bool ByValue, uint8_t Second = any_kind>
[[gnu::always_inline]] inline void take_second(v60_cpu& cpu, const v60_decoded& record,
                                               bool redecode) {
  const uint32_t second_address = cpu.m_reg[v60_reg::pc] + 2 + cpu.m_op1_spec_len;
  if (redecode) {
    constexpr v60_cpu::decoder decode = ByValue ? by_value : by_address;
    cpu.m_op2_spec_len =
        decode_specifier<decode>(cpu, second_address, record.second.m, size_code<T>);
    cpu.m_op2 = cpu.m_am_result;
    cpu.m_op2_is_reg = cpu.m_amflag;
  } else {
    take_operand<T, ByValue, Second>(cpu, second_address, record.second, cpu.m_op2,
                                     cpu.m_op2_is_reg, cpu.m_op2_spec_len);
  }
}

template <int Op, typename T, uint8_t First = any_kind, uint8_t Second = any_kind>
uint32_t run_two_operands(v60_cpu& cpu, const v60_decoded& record) {
  const uint32_t pc = cpu.m_reg[v60_reg::pc];
  constexpr uint8_t size = size_code<T>;
  const bool redecode = take_first<T, First, Second>(cpu, record);
  const uint32_t second_address = pc + 2 + cpu.m_op1_spec_len;
  const T source = T(cpu.m_op1);
  if constexpr (Op == op_mov) {
    set_write_value<T>(cpu, source);
    if (kind_of<Second>(record.second) == compact) {
      set_register<T>(cpu, record.inst & 0x1f, source);
      cpu.m_op2_spec_len = 0;
    } else if (redecode) {
      cpu.m_spec_addr = second_address;
      cpu.m_spec_m = record.second.m;
      cpu.m_op_size = size;
      cpu.m_op2_spec_len = enter_decoder(cpu, write_entry_table);
    } else {
      store_specifier<T, Second>(cpu, second_address, record.second, source);
      cpu.m_op2_spec_len = record.second.length;
    }
    return two_operand_length(cpu);
  }
  take_second<T, Op == op_cmp, Second>(cpu, record, redecode);
  if constexpr (Op == op_cmp) {
    subtract_with_flags<T>(cpu, T(cpu.m_op2), source);
  } else {
    const T target =
        cpu.m_op2_is_reg ? register_value<T>(cpu, cpu.m_op2) : read_data<T>(cpu, cpu.m_op2);
    T result;
    if constexpr (Op == op_add) {
      result = add_with_flags<T>(cpu, target, source);
    } else if constexpr (Op == op_sub) {
      result = subtract_with_flags<T>(cpu, target, source);
    } else {
      result = Op == op_and  ? T(target & source)
               : Op == op_or ? T(target | source)
                             : T(target ^ source);
      cpu.m_ov = 0;
      set_sign_zero(cpu, result);
    }
    if (cpu.m_op2_is_reg) {
      set_register<T>(cpu, cpu.m_op2, result);
    } else {
      write_data<T>(cpu, cpu.m_op2, result);
    }
  }
  return two_operand_length(cpu);
}

// TEST1 bit, src: both operands words read by value.
uint32_t run_test_bit(v60_cpu& cpu, const v60_decoded& record) {
  take_second<uint32_t, true>(cpu, record, take_first<uint32_t>(cpu, record));
  test_bit(cpu);
  return two_operand_length(cpu);
}

// SHL.x count, dst: a byte count read by value, the operand by address.
template <typename T, uint8_t First = any_kind, uint8_t Second = any_kind>
uint32_t run_shift_left(v60_cpu& cpu, const v60_decoded& record) {
  take_second<T, false, Second>(cpu, record, take_first<uint8_t, First, Second>(cpu, record));
  // A register shifted by 1 to width - 1 here, as shift_left_operands would.
  const int count = static_cast<int8_t>(cpu.m_op1);
  if (cpu.m_op2_is_reg && count > 0 && count < static_cast<int>(width<T>)) {
    const T value = register_value<T>(cpu, cpu.m_op2);
    const T result = static_cast<T>(value << count);
    cpu.m_cy = (value >> (width<T> - count)) & 1;
    cpu.m_ov = 0;
    set_sign_zero(cpu, result);
    set_register<T>(cpu, cpu.m_op2, result);
  } else {
    shift_left_operands<T>(cpu);
  }
  return two_operand_length(cpu);
}

// The operand of a one-operand instruction, as decode_single_operand leaves it.
template <typename T, bool ByValue, uint8_t Kind = any_kind>
[[gnu::always_inline]] inline void take_single(v60_cpu& cpu, const v60_decoded& record) {
  const uint32_t address = cpu.m_reg[v60_reg::pc] + 1;
  if constexpr (ByValue) {
    read_specifier<T, Kind>(cpu, address, record.first);
  } else {
    address_specifier<T, Kind>(cpu, address, record.first);
  }
  cpu.m_op1_spec_len = record.first.length;
  cpu.m_op1 = cpu.m_am_result;
  cpu.m_op1_is_reg = cpu.m_amflag;
}

template <typename T, bool Increment, uint8_t Kind = any_kind>
uint32_t run_step(v60_cpu& cpu, const v60_decoded& record) {
  take_single<T, false, Kind>(cpu, record);
  if constexpr (Increment) {
    increment_first<T>(cpu);
  } else {
    decrement_first<T>(cpu);
  }
  return 1 + record.first.length;
}

template <uint8_t Kind = any_kind>
uint32_t run_push(v60_cpu& cpu, const v60_decoded& record) {
  take_single<uint32_t, true, Kind>(cpu, record);
  uint32_t& sp = cpu.m_reg[v60_reg::sp];
  sp -= 4;
  write_data<uint32_t>(cpu, sp, cpu.m_op1);
  return 1 + record.first.length;
}

uint32_t run_handler(v60_cpu& cpu, const v60_decoded& record);

// POP dst: the stack is read before the destination is decoded, so a read
// that would reach the bus (which may rewrite the code) runs the handler.
template <uint8_t Kind = any_kind>
uint32_t run_pop(v60_cpu& cpu, const v60_decoded& record) {
  uint32_t& sp = cpu.m_reg[v60_reg::sp];
  const uint8_t* top = readable<uint32_t>(*cpu.m_program, sp);
  if (top == nullptr) [[unlikely]]
    return run_handler(cpu, record);
  cpu.m_write_word = v60_load<uint32_t>(top);
  sp += 4;
  store_specifier<uint32_t, Kind>(cpu, cpu.m_reg[v60_reg::pc] + 1, record.first, cpu.m_write_word);
  cpu.m_op1_spec_len = record.first.length;
  return 1 + record.first.length;
}

// Bcc with its displacement decoded.
template <int Cond, uint32_t Length>
uint32_t run_branch(v60_cpu& cpu, const v60_decoded& record) {
  if (!cpu.condition_holds(Cond)) return Length;
  cpu.m_reg[v60_reg::pc] += record.first.value;
  return 0;
}

template <uint32_t Length, std::size_t... C>
constexpr std::array<uint32_t (*)(v60_cpu&, const v60_decoded&), 16> branch_table(
    std::index_sequence<C...>) {
  return {&run_branch<static_cast<int>(C), Length>...};
}
constexpr auto short_branches = branch_table<2>(std::make_index_sequence<16>());
constexpr auto long_branches = branch_table<3>(std::make_index_sequence<16>());

uint32_t run_handler(v60_cpu& cpu, const v60_decoded& record) {
  return (cpu.*v60_cpu::opcode_table[record.opcode])();
}

// BSR and RSR as their handlers make them, with the data accesses inline:
// the record holds only the opcode, and BSR fetches its displacement after
// the push, as the handler does.
uint32_t run_bsr(v60_cpu& cpu, const v60_decoded&) {
  uint32_t& pc = cpu.m_reg[v60_reg::pc];
  uint32_t& sp = cpu.m_reg[v60_reg::sp];
  sp -= 4;
  write_data<uint32_t>(cpu, sp, pc + 3);
  pc += static_cast<uint32_t>(static_cast<int16_t>(cpu.fetch16(pc + 1)));
  return 0;
}

uint32_t run_rsr(v60_cpu& cpu, const v60_decoded&) {
  uint32_t& sp = cpu.m_reg[v60_reg::sp];
  const uint32_t target = read_data<uint32_t>(cpu, sp);
  sp += 4;
  cpu.m_reg[v60_reg::pc] = target;
  return 0;
}

using runner = uint32_t (*)(v60_cpu&, const v60_decoded&);

// A two-operand form's runners by its operands' kinds: the first compact, a
// register, a constant, a displacement or any other; the second compact, a
// register, a displacement or any other (runner_index picks one).
constexpr uint8_t first_kinds[5] = {compact, reg_direct, quick, displacement, any_kind};
constexpr uint8_t second_kinds[4] = {compact, reg_direct, displacement, any_kind};
constexpr std::size_t second_count = std::size(second_kinds);
constexpr std::size_t runner_count = std::size(first_kinds) * second_count;
using runner_set = std::array<runner, runner_count>;

uint32_t runner_index(const v60_decoded& record) {
  const uint8_t first = record.first.kind, second = record.second.kind;
  const uint32_t f = first == compact                         ? 0
                     : first == reg_direct                    ? 1
                     : (first == quick || first == immediate) ? 2
                     : first == displacement                  ? 3
                                                              : 4;
  const uint32_t t = second == compact        ? 0
                     : second == reg_direct   ? 1
                     : second == displacement ? 2
                                              : 3;
  return f * second_count + t;
}

template <template <uint8_t, uint8_t> typename Runner>
constexpr runner_set make_runner_set() {
  return [&]<std::size_t... I>(std::index_sequence<I...>) {
    return runner_set{
        Runner<first_kinds[I / second_count], second_kinds[I % second_count]>::run...};
  }
  (std::make_index_sequence<runner_count>());
}

template <int Op, typename T>
struct two_operand_runner {
  template <uint8_t First, uint8_t Second>
  struct of {
    static constexpr runner run = &run_two_operands<Op, T, First, Second>;
  };
};
template <typename T>
struct shift_left_runner {
  template <uint8_t First, uint8_t Second>
  struct of {
    static constexpr runner run = &run_shift_left<T, First, Second>;
  };
};

template <int Op, typename T>
constexpr runner_set two_operand_runners =
    make_runner_set<two_operand_runner<Op, T>::template of>();
template <typename T>
constexpr runner_set shift_left_runners = make_runner_set<shift_left_runner<T>::template of>();
constexpr runner_set test_bit_runners = [] {
  runner_set all{};
  all.fill(&run_test_bit);
  return all;
}();

struct two_operand_form {
  const runner_set* runs;
  uint8_t size;
  role second;
  uint8_t first_size;  // the first operand's (a shift's count is a byte)
};

template <int Op>
constexpr role role_of = Op == op_mov   ? role::store
                         : Op == op_cmp ? role::value
                                        : role::modify;

// The two-operand instructions with records of their own, by opcode.
constexpr std::array<two_operand_form, 256> make_two_operand_forms() {
  std::array<two_operand_form, 256> forms{};
  auto add = [&forms]<int Op>(uint8_t byte, uint8_t half, uint8_t word) {
    forms[byte] = {&two_operand_runners<Op, uint8_t>, 1, role_of<Op>, 1};
    forms[half] = {&two_operand_runners<Op, uint16_t>, 2, role_of<Op>, 2};
    forms[word] = {&two_operand_runners<Op, uint32_t>, 4, role_of<Op>, 4};
  };
  add.template operator()<op_add>(0x80, 0x82, 0x84);
  add.template operator()<op_sub>(0xa8, 0xaa, 0xac);
  add.template operator()<op_and>(0xa0, 0xa2, 0xa4);
  add.template operator()<op_or>(0x88, 0x8a, 0x8c);
  add.template operator()<op_xor>(0xb0, 0xb2, 0xb4);
  add.template operator()<op_cmp>(0xb8, 0xba, 0xbc);
  add.template operator()<op_mov>(0x09, 0x1b, 0x2d);
  forms[0x87] = {&test_bit_runners, 4, role::value, 4};
  forms[0xa9] = {&shift_left_runners<uint8_t>, 1, role::modify, 1};
  forms[0xab] = {&shift_left_runners<uint16_t>, 2, role::modify, 1};
  forms[0xad] = {&shift_left_runners<uint32_t>, 4, role::modify, 1};
  return forms;
}
constexpr auto two_operand_forms = make_two_operand_forms();

// The one-operand instructions with records of their own, by opcode with
// the m bit clear.
struct one_operand_form {
  runner run;
  uint8_t size;
  bool by_value;
  runner on_register = nullptr;  // the runner for a register operand (null: run)
};

constexpr std::array<one_operand_form, 256> make_one_operand_forms() {
  std::array<one_operand_form, 256> forms{};
  forms[0xd8] = {&run_step<uint8_t, true>, 1, false, &run_step<uint8_t, true, reg_direct>};
  forms[0xda] = {&run_step<uint16_t, true>, 2, false, &run_step<uint16_t, true, reg_direct>};
  forms[0xdc] = {&run_step<uint32_t, true>, 4, false, &run_step<uint32_t, true, reg_direct>};
  forms[0xd0] = {&run_step<uint8_t, false>, 1, false, &run_step<uint8_t, false, reg_direct>};
  forms[0xd2] = {&run_step<uint16_t, false>, 2, false, &run_step<uint16_t, false, reg_direct>};
  forms[0xd4] = {&run_step<uint32_t, false>, 4, false, &run_step<uint32_t, false, reg_direct>};
  forms[0xee] = {&run_push<>, 4, true, &run_push<reg_direct>};
  forms[0xe6] = {&run_pop<>, 4, false, &run_pop<reg_direct>};
  return forms;
}
constexpr auto one_operand_forms = make_one_operand_forms();

// Which bytes of the 16 an instruction of `length` bytes counts.
void mask_length(uint32_t length, v60_decoded& record) {
  for (uint32_t i = 0; i < 2; ++i) {
    const uint32_t counted = length > 8 * i ? std::min<uint32_t>(length - 8 * i, 8) : 0;
    record.mask[i] = counted == 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * counted)) - 1;
  }
}

// Decodes the two operands of `form`; false where one is left to the decoders.
bool parse_two_operands(const uint8_t* bytes, const two_operand_form& form, v60_decoded& record) {
  const uint8_t inst = bytes[1];
  record.inst = inst;
  const bool first_specified = (inst & 0x80) || (inst & 0x20);
  const bool second_specified = (inst & 0x80) || !(inst & 0x20);
  uint32_t at = 2;
  record.first = {};
  record.second = {};
  if (first_specified) {
    if (!parse_specifier(bytes + at, (inst & 0x40) ? 1 : 0, form.first_size, true, record.first)) {
      return false;
    }
    at += record.first.length;
  }
  if (second_specified) {
    const uint8_t m = (inst & 0x80) ? ((inst & 0x20) ? 1 : 0) : ((inst & 0x40) ? 1 : 0);
    if (!parse_specifier(bytes + at, m, form.size, form.second == role::value, record.second)) {
      return false;
    }
    at += record.second.length;
  }
  // Both kinds start at 0 (compact) for the instruction byte's register.
  mask_length(at, record);
  return true;
}

// Decodes the operand of `form`; false where it is left to the decoders.
bool parse_one_operand(const uint8_t* bytes, const one_operand_form& form, v60_decoded& record) {
  record.first = {};
  record.second = {};
  if (!parse_specifier(bytes + 1, bytes[0] & 1, form.size, form.by_value, record.first))
    return false;
  mask_length(1u + record.first.length, record);
  return true;
}

}  // namespace decoding

}  // namespace

bool v60_cpu::decode_record(uint32_t pc, const uint8_t* bytes, v60_decoded& record) {
  using namespace decoding;
  record.pc = pc;
  record.opcode = bytes[0];
  record.bytes[0] = v60_load<uint64_t>(bytes);
  record.bytes[1] = v60_load<uint64_t>(bytes + 8);
  record.mask[0] = 0xff;
  record.mask[1] = 0;
  record.run = &run_handler;
  const uint8_t opcode = bytes[0];
  if (const two_operand_form& form = two_operand_forms[opcode]; form.runs) {
    if (parse_two_operands(bytes, form, record)) {
      record.run = (*form.runs)[runner_index(record)];
    } else {
      record.mask[0] = 0xff;
      record.mask[1] = 0;
    }
  } else if (const one_operand_form& single = one_operand_forms[opcode & 0xfe]; single.run) {
    if (parse_one_operand(bytes, single, record)) {
      record.run = record.first.kind == v60_kind::reg_direct ? single.on_register : single.run;
    } else {
      record.mask[0] = 0xff;
      record.mask[1] = 0;
    }
  } else if ((opcode & 0xe0) == 0x60 && (opcode & 0x0f) != 0x0b) {
    const bool wide = opcode & 0x10;
    record.first = {};
    record.first.value = wide ? signed_at<int16_t>(bytes + 1) : signed_at<int8_t>(bytes + 1);
    record.mask[0] = wide ? 0xffffff : 0xffff;
    record.run = wide ? long_branches[opcode & 0x0f] : short_branches[opcode & 0x0f];
  } else if (opcode == 0x48) {
    record.run = &run_bsr;
  } else if (opcode == 0xca) {
    record.run = &run_rsr;
  }
  return record.run != &run_handler && record.run != &run_bsr && record.run != &run_rsr;
}

uint32_t v60_cpu::run_record(v60_cpu& cpu, const v60_decoded& record) {
  using decoding::unchanged;
  if (unchanged(cpu, record)) return record.run(cpu, record);
  return (cpu.*opcode_table[cpu.fetch8(record.pc)])();
}

uint32_t v60_cpu::decode_and_run(uint32_t pc, const uint8_t* bytes) {
  v60_decoded& record = m_decoded[pc & (v60_decoded_count - 1)];
  decode_record(pc, bytes, record);
  return record.run(*this, record);
}
