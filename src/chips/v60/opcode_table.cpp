// The opcode tables, built once from every instruction file's rows; the group
// dispatchers and the stubs that stop the program on an opcode this core lacks.
#include "chips/v60/opcode_rows.h"
#include "chips/v60/operand_format.h"

namespace {

// Turns the rows of the instruction files into lookup tables of member-function pointers and
// dispatches through them. The first opcode byte picks a handler in the main table; for a group
// byte that handler is a dispatcher, which reads the second byte and calls through the group's own
// table. The tables are filled during static initialisation, where a conflicting row or an empty
// counted-branch entry ends in v60_fatal. Entries no row claims keep a stub that reports the
// opcode as a guest fault.
constexpr int group_slot(uint8_t group) {
  for (int i = 0; i < static_cast<int>(v60_group_bytes.size()); ++i) {
    if (v60_group_bytes[i] == group) return i;
  }
  return -1;
}

// The groups array follows the order of v60_group_bytes, so it is indexed through group_slot;
// counted is indexed by the low bit of the group byte, C6 giving 0 and C7 giving 1.
struct v60_tables {
  std::array<v60_cpu::handler, 256> main;
  std::array<std::array<v60_cpu::handler, 32>, 7> groups;
  std::array<std::array<v60_cpu::counted_handler, 8>, 2> counted;
};

v60_tables build_tables() {
  v60_tables t;
  t.main.fill(&v60_cpu::op_unhandled);
  for (int i = 0; i < static_cast<int>(v60_group_bytes.size()); ++i) {
    // The stub doubles as the mark of a free entry, which the duplicate check below compares
    // against.
    t.groups[i].fill(v60_group_stub(v60_group_bytes[i]));
  }
  for (auto& table : t.counted) table.fill(nullptr);
  for (const v60_rows& rows : v60_all_rows()) {
    for (const v60_opcode_row& row : rows.main) {
      for (int b = 0; b < 256; ++b) {
        // A row with value 70 and mask fe claims 70 and 71. A value with bits outside its mask
        // would match no byte.
        if ((b & row.mask) != row.value) continue;
        if (t.main[b] != &v60_cpu::op_unhandled) {
          v60_fatal("v60: two rows claim opcode %02x (%s)", b, row.mnemonic);
        }
        t.main[b] = row.handler;
      }
    }
    for (const v60_group_row& row : rows.groups) {
      int slot = group_slot(row.group);
      if (slot < 0) v60_fatal("v60: %02x has no group table (%s)", row.group, row.mnemonic);
      auto& entry = t.groups[slot][row.index & 0x1f];
      if (entry != v60_group_stub(row.group)) {
        v60_fatal("v60: two rows claim %02x/%02x (%s)", row.group, row.index, row.mnemonic);
      }
      entry = row.handler;
    }
    for (const v60_counted_row& row : rows.counted) {
      auto& entry = t.counted[row.group & 1][row.index & 7];
      if (entry != nullptr) {
        v60_fatal("v60: two rows claim %02x/%x (%s)", row.group, row.index, row.mnemonic);
      }
      entry = row.handler;
    }
  }
  for (const auto& table : t.counted) {
    for (auto entry : table) {
      // Counted groups have no stub, and op_counted_group calls the entry without a null check, so
      // all sixteen must be filled.
      if (!entry) v60_fatal("v60: a counted-branch entry has no row");
    }
  }
  return t;
}

// Must stay above the definition of opcode_table, which copies from it: dynamic initialisation
// within one source file runs in order of definition.
const v60_tables tables = build_tables();

// Constant-initialised, so the rows are ready when build_tables reads them, although they are
// defined below tables.
constexpr v60_opcode_row dispatch_rows[] = {
    {0x58, 0xff, &v60_cpu::op_group<0x58>, "group 58"},
    {0x59, 0xff, &v60_cpu::op_group<0x59>, "group 59"},
    {0x5a, 0xff, &v60_cpu::op_group<0x5a>, "group 5A"},
    {0x5b, 0xff, &v60_cpu::op_group<0x5b>, "group 5B"},
    {0x5c, 0xff, &v60_cpu::op_group<0x5c>, "group 5C"},
    {0x5d, 0xff, &v60_cpu::op_group<0x5d>, "group 5D"},
    {0x5f, 0xff, &v60_cpu::op_group<0x5f>, "group 5F"},
    {0xc6, 0xff, &v60_cpu::op_counted_group<0xc6>, "group C6"},
    {0xc7, 0xff, &v60_cpu::op_counted_group<0xc7>, "group C7"},
};

}  // namespace

const std::array<v60_cpu::handler, 256> v60_cpu::opcode_table = tables.main;

v60_rows v60_dispatch_rows() {
  return {dispatch_rows, {}, {}};
}

std::vector<v60_rows> v60_all_rows() {
  return {v60_dispatch_rows(),  v60_arithmetic_rows(), v60_logical_rows(), v60_shift_rotate_rows(),
          v60_bit_rows(),       v60_move_rows(),       v60_branch_rows(),  v60_stack_rows(),
          v60_io_rows(),        v60_float_rows(),      v60_decimal_rows(), v60_bitfield_rows(),
          v60_bitstring_rows(), v60_string_rows(),     v60_system_rows()};
}

const std::array<v60_cpu::handler, 32>& v60_group_table(uint8_t group) {
  int slot = group_slot(group);
  if (slot < 0) v60_fatal("v60: %02x has no group table", group);
  return tables.groups[slot];
}

const std::array<v60_cpu::counted_handler, 8>& v60_counted_table(uint8_t group) {
  return tables.counted[group & 1];
}

// Unhandled OpCode: the message shows the opcode byte and the byte after it.
uint32_t v60_cpu::op_unhandled() {
  uint32_t pc = m_reg[v60_reg::pc];
  guest_fault("Unhandled OpCode found : %02x at %08x\n", fetch16(pc), pc);
}

// Second byte e3 calls entry 3; the top three bits are dropped from the index but stay in the
// stored byte, where the handler can read them.
template <uint8_t Group>
uint32_t v60_cpu::op_group() {
  uint8_t second = static_cast<uint8_t>(fetch8(m_reg[v60_reg::pc] + 1));
  if constexpr (Group == 0x5c || Group == 0x5f) {
    m_inst_byte = second;
  } else {
    m_subop = second;
  }
  constexpr int slot = group_slot(Group);
  static_assert(slot >= 0);
  return (this->*tables.groups[slot][second & 0x1f])();
}

template <uint8_t Group>
uint32_t v60_cpu::op_group_unhandled() {
  uint32_t pc = m_reg[v60_reg::pc];
  if constexpr (Group == 0x5c || Group == 0x5f) {
    guest_fault("Unhandled %02X opcode at %08x\n", Group, pc);
  } else {
    guest_fault("Unhandled %02X opcode at PC: /%06x\n", Group, pc);
  }
}

// Any byte outside the listed cases gets the 5F stub, so build_tables checks a row's group with
// group_slot before asking.
v60_cpu::handler v60_group_stub(uint8_t group) {
  switch (group) {
    case 0x58:
      return &v60_cpu::op_group_unhandled<0x58>;
    case 0x59:
      return &v60_cpu::op_group_unhandled<0x59>;
    case 0x5a:
      return &v60_cpu::op_group_unhandled<0x5a>;
    case 0x5b:
      return &v60_cpu::op_group_unhandled<0x5b>;
    case 0x5c:
      return &v60_cpu::op_group_unhandled<0x5c>;
    case 0x5d:
      return &v60_cpu::op_group_unhandled<0x5d>;
    default:
      return &v60_cpu::op_group_unhandled<0x5f>;
  }
}

// The top three bits choose the entry and the low five go to the handler as its argument: a7 calls
// entry 5 with 7.
template <uint8_t Group>
uint32_t v60_cpu::op_counted_group() {
  uint8_t second = static_cast<uint8_t>(fetch8(m_reg[v60_reg::pc] + 1));
  return (this->*tables.counted[Group & 1][second >> 5])(second & 0x1f);
}
