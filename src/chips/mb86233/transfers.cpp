// Address generators and the two memory-transfer forms: load a and b
// (type 0x00) and load or move (type 0x07).
#include "chips/mb86233/operations.h"

namespace mb86233 {

namespace {

// The transfers of lab, by sub-operation: 0 and 1 data and external memory,
// 3 data and bank B, 4 bank B and data; the others are not handled.
enum class lab_transfer : unsigned { data_io, data_bank_b, bank_b_data, unhandled, count };

// Folds the raw sub-operation into a small dense value that serves both as a template argument and
// as the column index of `lab_handlers`. Sub-operation 2 and everything above 4 become
// `unhandled`, which has a real handler, so the lookup needs no range check.
constexpr lab_transfer lab_transfer_of(unsigned sub) {
  switch (sub) {
    case 0:
    case 1:
      return lab_transfer::data_io;
    case 3:
      return lab_transfer::data_bank_b;
    case 4:
      return lab_transfer::bank_b_data;
    default:
      return lab_transfer::unhandled;
  }
}

// lab: a from internal memory, b from external memory or the other bank.
template <unsigned operation, lab_transfer transfer>
step_result load_a_and_b_run(mb86233_cpu& cpu, instruction_word word) {
  // Runs before `cpu.a` and `cpu.b` are replaced below, so the operation can't see the values this
  // same instruction loads.
  compute_operation(cpu, operation);
  if constexpr (transfer == lab_transfer::unhandled) {
    // Nothing is loaded and no index moves here, but the operation half of the word is still
    // committed.
    mb86233_log(cpu, "unhandled lab subop %x\n", word.transfer_sub());
    mb86233_log(cpu, "%x\n", unsigned{cpu.prev_pc});
    commit_immediate(cpu, operation);
    return commit_delayed(cpu, operation);
  } else {
    const unsigned f1 = word.field1(), f2 = word.field2();
    // Both addresses are made before either read and before the index steps, so a step made by
    // this instruction affects later addresses and not its own.
    const uint16_t address_a = generated_address(cpu, 0, f1);
    const uint16_t address_b = generated_address(cpu, 1, f2);
    mb86233_bus& bus = *cpu.bus;
    uint32_t value_a, value_b;
    if constexpr (transfer == lab_transfer::data_io) {
      value_a = bus.data_read(address_a);
      // A stalled read leaves before a, b, the indices or the commits are touched. The values wait
      // in locals for the same reason: a stall on the second read must not leave a new and b old.
      if (cpu.stall) return step_result::stalled;
      value_b = bus.io_read(address_b);
    } else if constexpr (transfer == lab_transfer::data_bank_b) {
      value_a = bus.data_read(address_a);
      if (cpu.stall) return step_result::stalled;
      // The cast wraps the sum to 16 bits, since the addition is done in a wider type.
      value_b = bus.data_read(static_cast<uint16_t>(address_b + bank_b));
    } else {
      value_a = bus.data_read(static_cast<uint16_t>(address_a + bank_b));
      if (cpu.stall) return step_result::stalled;
      value_b = bus.data_read(address_b);
    }
    if (cpu.stall) return step_result::stalled;
    // Reached only when both reads went through; stepping earlier would move an index for a
    // transfer that then stalled.
    modify_index(cpu, 0, f1);
    modify_index(cpu, 1, f2);
    cpu.a = value_a;
    cpu.b = value_b;
    commit_immediate(cpu, operation);
    return commit_delayed(cpu, operation);
  }
}

// Picks the transfer from the word at each run, with the operation fixed at compile time.
// `load_a_and_b_for` makes the same choice once and returns the final handler instead.
template <unsigned operation>
struct load_a_and_b_form {
  static step_result run(mb86233_cpu& cpu, instruction_word word) {
    switch (lab_transfer_of(word.transfer_sub())) {
      case lab_transfer::data_io:
        return load_a_and_b_run<operation, lab_transfer::data_io>(cpu, word);
      case lab_transfer::data_bank_b:
        return load_a_and_b_run<operation, lab_transfer::data_bank_b>(cpu, word);
      case lab_transfer::bank_b_data:
        return load_a_and_b_run<operation, lab_transfer::bank_b_data>(cpu, word);
      default:
        return load_a_and_b_run<operation, lab_transfer::unhandled>(cpu, word);
    }
  }
};

// `data_bank_b` uses the same bus calls as `data`; `side_address` adds the bank offset.
enum class space : uint8_t { data, data_bank_b, io, program, reg };

// One side of a move: where it reads or writes, the generator that makes its
// address, and which of the word's two fields is its address field (or its
// register number for `reg`).
struct move_side {
  // For `reg` the generator is ignored: no address is made and no index is stepped.
  space where;
  unsigned generator;
  bool second_field;
};

// A move form, or an unhandled one (`handled` false) with the sub-operation
// its message names.
struct move_form {
  move_side source, destination;
  bool handled;
  unsigned message_sub;
};

// The move forms of type 0x07: sub-operations 0-6, then sub-operation 7 by
// the top three bits of the second field.
constexpr move_side data0{space::data, 0, false}, io0{space::io, 0, false};
// In these names the digit is the generator and the suffix says which field is used; those without
// a suffix use the first field.
constexpr move_side program0{space::program, 0, false}, bank_b0{space::data_bank_b, 0, false};
constexpr move_side data1_second{space::data, 1, true}, io1_second{space::io, 1, true};
constexpr move_side bank_b1_second{space::data_bank_b, 1, true};
constexpr move_side data1_first{space::data, 1, false}, io1_first{space::io, 1, false};
constexpr move_side bank_b1_first{space::data_bank_b, 1, false};
constexpr move_side reg_first{space::reg, 0, false}, reg_second{space::reg, 0, true};
// Fills the unhandled rows. `load_or_move_run` discards the transfer branch for them, so it is
// never read or written as register 0.
constexpr move_side none{space::reg, 0, false};

// The largest index is 6 + 7 = 13, for sub-operation 7 with group 7.
constexpr unsigned move_form_count = 14;
// The order must match `move_form_index`, which computes the row by arithmetic: sub-operation 4
// gives row 3, bank B to data.
constexpr std::array<move_form, move_form_count> move_forms = {{
    {data0, io1_second, true, 0},          // sub 0 and 1
    {io0, data1_second, true, 0},          // sub 2
    {data0, bank_b1_second, true, 0},      // sub 3
    {bank_b0, data1_second, true, 0},      // sub 4
    {program0, data1_second, true, 0},     // sub 5
    {none, none, false, 6},                // sub 6
    {reg_second, data1_first, true, 0},    // sub 7, group 0
    {reg_second, io1_first, true, 0},      // group 1
    {bank_b1_first, reg_second, true, 0},  // group 2
    {data1_first, reg_second, true, 0},    // group 3
    {io1_first, reg_second, true, 0},      // group 4
    {program0, reg_second, true, 0},       // group 5
    {reg_first, reg_second, true, 0},      // group 6
    {none, none, false, 7},                // group 7
}};

// Sub-operations 0 and 1 share row 0, so 2 to 6 shift down by one to rows 1 to 5, and the groups
// of 7 start at row 6. With sub-operation 7 and a second field of 0xc5, the group is 0xc5 >> 6 = 3
// and the row is 9, data to register.
unsigned move_form_index(instruction_word word) {
  const unsigned sub = word.transfer_sub();
  if (sub <= 1) return 0;
  if (sub < 7) return sub - 1;
  return 6 + (word.field2() >> 6);
}

template <move_side side>
unsigned side_field(instruction_word word) {
  return side.second_field ? word.field2() : word.field1();
}

// Leaves the index alone, as the const cpu shows; `modify_side` steps it separately once the
// access is done.
template <move_side side>
uint16_t side_address(const mb86233_cpu& cpu, instruction_word word) {
  const uint16_t address = generated_address(cpu, side.generator, side_field<side>(word));
  return side.where == space::data_bank_b ? static_cast<uint16_t>(address + bank_b) : address;
}

// The value means something only if `cpu.stall` is clear afterwards, so the caller must test it
// before using the result.
template <move_side side>
uint32_t read_side(mb86233_cpu& cpu, instruction_word word) {
  if constexpr (side.where == space::reg) {
    return cpu.read_reg(side_field<side>(word));
  } else if constexpr (side.where == space::io) {
    return cpu.bus->io_read(side_address<side>(cpu, word));
  } else if constexpr (side.where == space::program) {
    return cpu.bus->program_read(side_address<side>(cpu, word));
  } else {
    return cpu.bus->data_read(side_address<side>(cpu, word));
  }
}

template <move_side side>
void write_side(mb86233_cpu& cpu, instruction_word word, uint32_t value) {
  if constexpr (side.where == space::reg) {
    cpu.write_reg(side_field<side>(word), value);
  } else if constexpr (side.where == space::io) {
    cpu.bus->io_write(side_address<side>(cpu, word), value);
  } else if constexpr (side.where == space::program) {
    // no form writes program memory
  } else {
    cpu.bus->data_write(side_address<side>(cpu, word), value);
  }
}

// Must get the same side as the access it follows, so that the generator and field that made the
// address are the ones stepped.
template <move_side side>
void modify_side(mb86233_cpu& cpu, instruction_word word) {
  if constexpr (side.where != space::reg) modify_index(cpu, side.generator, side_field<side>(word));
}

// ld/mov: one word from a memory or register to another.
template <unsigned operation, unsigned form_index>
step_result load_or_move_run(mb86233_cpu& cpu, instruction_word word) {
  constexpr move_form form = move_forms[form_index];
  // Computed before the move, so the operation works on the registers as they were before this
  // instruction changes them.
  compute_operation(cpu, operation);
  if constexpr (form.handled) {
    const uint32_t value = read_side<form.source>(cpu, word);
    // Leaves before the source index steps, the operation commits or the destination is written.
    if (cpu.stall) return step_result::stalled;
    modify_side<form.source>(cpu, word);
    // Comes before the destination write, so when the move targets a register that this commit or
    // the source's index step also changed, the moved value is the one that stays. The delayed
    // commit follows the whole move.
    commit_immediate(cpu, operation);
    write_side<form.destination>(cpu, word, value);
    modify_side<form.destination>(cpu, word);
  } else {
    // Tested at compile time; the two unhandled rows carry 6 and 7, so each gets its own message.
    if constexpr (form.message_sub == 6) {
      mb86233_log(cpu, "unhandled ld/mov subop %x (%x)\n", 6u, unsigned{cpu.prev_pc});
    } else {
      mb86233_log(cpu, "unhandled ld/mov subop 7/%x (%x)\n", 7u, unsigned{cpu.prev_pc});
    }
    commit_immediate(cpu, operation);
  }
  return commit_delayed(cpu, operation);
}

// `count` stands last in the enum, so a transfer added before it widens the table by itself.
constexpr unsigned lab_transfer_count = static_cast<unsigned>(lab_transfer::count);

// Handlers by operation number for one transfer, then for every transfer.
template <unsigned operation, std::size_t... transfers>
constexpr std::array<handler, sizeof...(transfers)> lab_by_transfer(
    std::index_sequence<transfers...>) {
  // Expands in enumerator order, which is what lets the cast enum value index the row.
  return {&load_a_and_b_run<operation, static_cast<lab_transfer>(transfers)>...};
}
template <unsigned operation, std::size_t... forms>
constexpr std::array<handler, sizeof...(forms)> move_by_form(std::index_sequence<forms...>) {
  return {&load_or_move_run<operation, forms>...};
}
template <std::size_t... operations>
constexpr std::array<std::array<handler, lab_transfer_count>, 32> lab_table(
    std::index_sequence<operations...>) {
  // One row per operation number; the sequence passed in must have 32 entries to fill the
  // fixed-size outer array.
  return {lab_by_transfer<operations>(std::make_index_sequence<lab_transfer_count>())...};
}
template <std::size_t... operations>
constexpr std::array<std::array<handler, move_form_count>, 32> move_table(
    std::index_sequence<operations...>) {
  return {move_by_form<operations>(std::make_index_sequence<move_form_count>())...};
}

// Both tables are built at compile time, which instantiates 32 x 4 load handlers and 32 x 14 move
// handlers.
constexpr auto lab_handlers = lab_table(std::make_index_sequence<32>());
constexpr auto move_handlers = move_table(std::make_index_sequence<32>());

unsigned operation_of(instruction_word word) {
  // Takes bits 21 to 25; the mask keeps the index within the 32 rows. A raw word of 0x00a00000
  // gives operation 5.
  return (word.raw >> 21) & 0x1f;
}

template <unsigned operation>
struct load_or_move_form {
  // The row is fixed by the template argument, and the form is looked up again at each run.
  static step_result run(mb86233_cpu& cpu, instruction_word word) {
    return move_handlers[operation][move_form_index(word)](cpu, word);
  }
};

}  // namespace

// Indexed by operation alone, so these handlers still decode the sub-operation when they run.
const handler_by_operation load_a_and_b =
    make_handlers<load_a_and_b_form>(std::make_index_sequence<32>());
const handler_by_operation load_or_move =
    make_handlers<load_or_move_form>(std::make_index_sequence<32>());

// The returned handler has its operation and transfer built in and doesn't check them again, so it
// must be run with this word or one that agrees in those bits.
handler load_a_and_b_for(instruction_word word) {
  return lab_handlers[operation_of(word)]
                     [static_cast<unsigned>(lab_transfer_of(word.transfer_sub()))];
}

// For sub-operation 7 the choice also depends on the top of the second field, so two words that
// differ only there can need different handlers.
handler load_or_move_for(instruction_word word) {
  return move_handlers[operation_of(word)][move_form_index(word)];
}

}  // namespace mb86233
