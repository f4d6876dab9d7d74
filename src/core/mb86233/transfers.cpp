// Address generators and the two memory-transfer forms: load a and b
// (type 0x00) and load or move (type 0x07).
#include "core/mb86233/operations.h"

namespace mb86233 {

namespace {

// lab: a from internal memory, b from external memory or the other bank.
template <unsigned operation>
struct load_a_and_b_form {
  static step_result run(mb86233_cpu& cpu, instruction_word word);
};

template <unsigned operation>
step_result load_a_and_b_form<operation>::run(mb86233_cpu& cpu, instruction_word word) {
  // Runs before the transfer, so the operation is computed while cpu.a and cpu.b still hold their
  // values from before this load.
  compute_operation(cpu, operation);
  const unsigned f1 = word.field1(), f2 = word.field2();
  // Both addresses are formed before either index is modified, so each read uses the index as the
  // instruction found it.
  const uint16_t address_a = generated_address(cpu, 0, f1);
  const uint16_t address_b = generated_address(cpu, 1, f2);
  mb86233_bus& bus = *cpu.bus;
  uint32_t value_a, value_b;
  switch (word.transfer_sub()) {
    case 0:
    case 1:
      value_a = bus.data_read(address_a);
      // A stalled first read ends the attempt before the second access is issued. The loaded
      // values are still locals, so a, b and the indexes keep their old contents.
      if (cpu.stall) return step_result::stalled;
      value_b = bus.io_read(address_b);
      break;
    case 3:
      value_a = bus.data_read(address_a);
      if (cpu.stall) return step_result::stalled;
      // The sum is cut back to 16 bits, so a bank b address past 0xffff wraps round instead of
      // growing wider.
      value_b = bus.data_read(static_cast<uint16_t>(address_b + bank_b));
      break;
    case 4:
      value_a = bus.data_read(static_cast<uint16_t>(address_a + bank_b));
      if (cpu.stall) return step_result::stalled;
      value_b = bus.data_read(address_b);
      break;
    // Any other form, 2 among them, loads nothing and leaves the indexes alone, but the operation
    // is still committed.
    default:
      mb86233_log("unhandled lab subop %x\n", word.transfer_sub());
      mb86233_log("%x\n", unsigned{cpu.prev_pc});
      commit_immediate(cpu, operation);
      return commit_delayed(cpu, operation);
  }
  // Catches a stall from the second read. Everything below changes registers and must run only
  // once both words are in hand.
  if (cpu.stall) return step_result::stalled;
  modify_index(cpu, 0, f1);
  modify_index(cpu, 1, f2);
  // The loads land before commit_immediate, the reverse of load_or_move, where the destination is
  // written after it.
  cpu.a = value_a;
  cpu.b = value_b;
  commit_immediate(cpu, operation);
  return commit_delayed(cpu, operation);
}

// data_bank_b is data memory with bank_b added to the generated address; reg is the one space that
// uses no address generator.
enum class space : uint8_t { data, data_bank_b, io, program, reg };

// One side of a move: where it reads or writes, and the generator and
// address field that make its address (the register number for `reg`).
struct move_side {
  space where;
  unsigned generator;
  unsigned field;
};

struct move_form {
  move_side source, destination;
};

// The move forms of type 0x07; false for the two unhandled ones.
bool decode_move(const mb86233_cpu& cpu, instruction_word word, move_form& form) {
  // For sub-forms 0 to 5 the source takes f1 with generator 0 and the destination takes f2 with
  // generator 1.
  const unsigned f1 = word.field1(), f2 = word.field2();
  switch (word.transfer_sub()) {
    case 0:
    case 1:
      form = {{space::data, 0, f1}, {space::io, 1, f2}};
      return true;
    case 2:
      form = {{space::io, 0, f1}, {space::data, 1, f2}};
      return true;
    case 3:
      form = {{space::data, 0, f1}, {space::data_bank_b, 1, f2}};
      return true;
    case 4:
      form = {{space::data_bank_b, 0, f1}, {space::data, 1, f2}};
      return true;
    case 5:
      form = {{space::program, 0, f1}, {space::data, 1, f2}};
      return true;
    case 6:
      mb86233_log("unhandled ld/mov subop %x (%x)\n", 6u, unsigned{cpu.prev_pc});
      return false;
    default:
      break;
  }
  // The bits of f2 from bit 6 up choose the form, and the whole field still goes on as the
  // register number. With f2 = 0x85, 0x85 >> 6 is 2, so data bank b is read at the address from f1
  // and written to register field 0x85.
  switch (f2 >> 6) {
    case 0:
      // In this group f2 names a register, so f1 addresses the memory side, with generator 1
      // whether that side is source or destination. The program read in case 5 is the exception
      // and uses generator 0.
      form = {{space::reg, 0, f2}, {space::data, 1, f1}};
      return true;
    case 1:
      form = {{space::reg, 0, f2}, {space::io, 1, f1}};
      return true;
    case 2:
      form = {{space::data_bank_b, 1, f1}, {space::reg, 0, f2}};
      return true;
    case 3:
      form = {{space::data, 1, f1}, {space::reg, 0, f2}};
      return true;
    case 4:
      form = {{space::io, 1, f1}, {space::reg, 0, f2}};
      return true;
    case 5:
      form = {{space::program, 0, f1}, {space::reg, 0, f2}};
      return true;
    case 6:
      form = {{space::reg, 0, f1}, {space::reg, 0, f2}};
      return true;
    default:
      mb86233_log("unhandled ld/mov subop 7/%x (%x)\n", 7u, unsigned{cpu.prev_pc});
      return false;
  }
}

uint16_t side_address(const mb86233_cpu& cpu, const move_side& side) {
  const uint16_t address = generated_address(cpu, side.generator, side.field);
  return side.where == space::data_bank_b ? static_cast<uint16_t>(address + bank_b) : address;
}

// Both data spaces share the default branch, because side_address has already added the bank
// offset. The caller must test cpu.stall before using the result.
uint32_t read_side(mb86233_cpu& cpu, const move_side& side) {
  switch (side.where) {
    case space::reg:
      return cpu.read_reg(side.field);
    case space::io:
      return cpu.bus->io_read(side_address(cpu, side));
    case space::program:
      return cpu.bus->program_read(side_address(cpu, side));
    default:
      return cpu.bus->data_read(side_address(cpu, side));
  }
}

void write_side(mb86233_cpu& cpu, const move_side& side, uint32_t value) {
  switch (side.where) {
    case space::reg:
      cpu.write_reg(side.field, value);
      return;
    case space::io:
      cpu.bus->io_write(side_address(cpu, side), value);
      return;
    case space::program:
      return;  // no form writes program memory
    default:
      cpu.bus->data_write(side_address(cpu, side), value);
      return;
  }
}

// A register side has no index behind it, so there is nothing to advance.
void modify_side(mb86233_cpu& cpu, const move_side& side) {
  if (side.where != space::reg) modify_index(cpu, side.generator, side.field);
}

// ld/mov: one word from a memory or register to another.
template <unsigned operation>
struct load_or_move_form {
  static step_result run(mb86233_cpu& cpu, instruction_word word);
};

template <unsigned operation>
step_result load_or_move_form<operation>::run(mb86233_cpu& cpu, instruction_word word) {
  compute_operation(cpu, operation);
  move_form form;
  if (decode_move(cpu, word, form)) {
    // The source is read before commit_immediate, so a register source gives its value from before
    // that commit.
    const uint32_t value = read_side(cpu, form.source);
    if (cpu.stall) return step_result::stalled;
    // Waits for the stall test above, so a stalled read does not advance the index.
    modify_side(cpu, form.source);
    commit_immediate(cpu, operation);
    // Written after commit_immediate, so the moved word is what remains if both target the same
    // register.
    write_side(cpu, form.destination, value);
    modify_side(cpu, form.destination);
  } else {
    commit_immediate(cpu, operation);
  }
  return commit_delayed(cpu, operation);
}

}  // namespace

// The sequence supplies the operation numbers 0 to 31 as template arguments, so the operation is a
// compile-time constant inside each run.
const handler_by_operation load_a_and_b =
    make_handlers<load_a_and_b_form>(std::make_index_sequence<32>());
const handler_by_operation load_or_move =
    make_handlers<load_or_move_form>(std::make_index_sequence<32>());

}  // namespace mb86233
