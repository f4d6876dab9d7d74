// NEC V60 main CPU: processor state, bus interface and interpreter.
//
// Map of this folder:
//   v60.h              this header: the bus interface, the direct pages, the state record,
//                      the CPU class
//   bus.cpp            v60_bus: the default wide and I/O accesses (v60_space's accesses
//                      and the instruction fetches are inline in this header, on every
//                      access's path)
//   cpu.cpp            v60_cpu: construction, reset, run loop, fetches outside the fetch
//                      window, interrupts, PSW, snapshots, halting on guest faults
//   decoded.cpp        the decoded-instruction records of the run loop: each instruction
//                      decoded once, checked against its bytes before every use
//   operand_decoder.cpp  the five operand-decoder families (read, address, write, bit read,
//                      bit address) and their mode tables
//   operand_format.h   (internal) operand formats and sized accessors shared by the handlers
//   operand_format.cpp the store half of the two-operand format; the one-operand format
//   opcode_rows.h      (internal) the row type of the opcode tables and each file's row list
//   opcode_table.cpp   the opcode tables, built once from the rows; group dispatch; stubs
//   arithmetic.cpp     add, subtract, compare, multiply, divide, increment, negate
//   logical.cpp        and, or, xor, not, test, tasi
//   shift_rotate.cpp   shl, sha, rot, rotc
//   bit.cpp            test1, set1, clr1, not1
//   move.cpp           moves, extensions, truncations, exchanges, setf, chka*
//   branch.cpp         conditional and counted branches, jumps, calls, returns, frames
//   stack.cpp          push, pop, pushm, popm
//   io.cpp             in, out
//   group_format.cpp   operand formats of the group instructions (floating point, strings,
//                      counted and decimal operands, length bytes)
//   float.cpp          short-real floating point and the integer/real conversions
//   decimal.cpp        packed and zoned decimal
//   bitfield.cpp       bit-field extract and insert
//   bitstring.cpp      bit-string move and search
//   string.cpp         character-string compare, move, search and skip
//   system.cpp         privileged registers, PSW access, traps, level changes, returns from
//                      interrupts, task switching, no-ops
//   disasm*            the disassembler
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

// The main CPU's bus. Program space and I/O space, 24-bit addresses as the CPU
// masks them for data accesses (instruction-stream reads pass the whole 32-bit
// address). Byte order is little-endian; the defaults build wide accesses from
// narrower ones through the virtual operations, low address first.
class v60_bus {
 public:
  virtual ~v60_bus() = default;
  virtual uint8_t read8(uint32_t address) = 0;
  virtual void write8(uint32_t address, uint8_t value) = 0;
  virtual uint16_t read16(uint32_t address);
  virtual void write16(uint32_t address, uint16_t value);
  virtual uint32_t read32(uint32_t address);
  virtual void write32(uint32_t address, uint32_t value);
  // I/O space: reads of an I/O space that is not there give all ones, writes vanish.
  virtual uint8_t io_read8(uint32_t port);
  virtual void io_write8(uint32_t port, uint8_t value);
  virtual uint16_t io_read16(uint32_t port);
  virtual void io_write16(uint32_t port, uint16_t value);
  virtual uint32_t io_read32(uint32_t port);
  virtual void io_write32(uint32_t port, uint32_t value);
};

// Direct pages: a table of 256 pointers, one for each 64 KB page of the 24-bit
// space, that the owner of the bus may give the CPU for memory whose accesses
// have no side effects (RAM, ROM). An access that lies within one page with an
// entry reads or writes the host bytes there, little-endian as the bus would;
// any other access goes through the bus.
inline constexpr uint32_t v60_page_bytes = 0x10000;
inline constexpr uint32_t v60_page_count = 256;
static_assert(std::endian::native == std::endian::little, "direct pages hold little-endian words");

// The host bytes of an access of T at a 24-bit address, or null for the bus.
template <typename T, typename Byte>
Byte* v60_direct(Byte* const* pages, uint32_t address) {
  Byte* page = pages[address >> 16];
  if (page == nullptr || (address & 0xffff) > v60_page_bytes - sizeof(T)) return nullptr;
  return page + (address & 0xffff);
}

template <typename T>
T v60_load(const uint8_t* bytes) {
  T value;
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

template <typename T>
void v60_store(uint8_t* bytes, T value) {
  std::memcpy(bytes, &value, sizeof value);
}

// Device pages: a table of 256 entries, one for each 64 KB page, that the
// owner of the bus may give the CPU for pages whose byte reads a device of its
// own answers (an I/O window polled in a loop). A byte read of a page with no
// direct pointer and a device entry calls the entry's function with its owner
// and the 24-bit address, in place of the bus's byte read, which it must
// equal; wider reads and every write still go through the bus.
//
// An entry with a function may also name byte sources for a run of its
// page's addresses (a device whose registers read back bytes it keeps, with
// no side effect but the charge): for a page offset in [source_start,
// source_start + source_count) whose source is not null, the function's read
// of that address returns the byte the source points at now and charges one
// cycle to the CPU's live cycle counter unless it stands at INT32_MIN, so
// generated code may read the byte itself. The sources stay valid while the
// entry is given.
struct v60_device_page {
  uint8_t (*read8)(void* owner, uint32_t address) = nullptr;
  void* owner = nullptr;
  const uint8_t* const* byte_sources = nullptr;
  uint32_t source_start = 0;
  uint32_t source_count = 0;
};

// One address space of the CPU: the bus and whether it is the I/O space, and
// the direct and device pages the bus's owner gave for it (null: every access
// on the bus). Accesses mask the address to 24 bits; reads widen without sign
// extension.
struct v60_space {
  v60_bus* bus;
  bool io;
  const uint8_t* const* read_pages = nullptr;
  uint8_t* const* write_pages = nullptr;
  const v60_device_page* device_pages = nullptr;

  // Every data access of the CPU passes here, so these stay inline.
  uint32_t read8(uint32_t address) const { return read<uint8_t>(address); }
  uint32_t read16(uint32_t address) const { return read<uint16_t>(address); }
  uint32_t read32(uint32_t address) const { return read<uint32_t>(address); }
  void write8(uint32_t address, uint8_t value) const { write<uint8_t>(address, value); }
  void write16(uint32_t address, uint16_t value) const { write<uint16_t>(address, value); }
  void write32(uint32_t address, uint32_t value) const { write<uint32_t>(address, value); }

  template <typename T>
  uint32_t read(uint32_t address) const {
    address &= 0xffffff;
    if (read_pages) {
      if (const uint8_t* bytes = v60_direct<T>(read_pages, address)) return v60_load<T>(bytes);
    }
    if constexpr (sizeof(T) == 1) {
      if (device_pages) {
        const v60_device_page& device = device_pages[address >> 16];
        if (device.read8) return device.read8(device.owner, address);
      }
      return io ? bus->io_read8(address) : bus->read8(address);
    }
    if constexpr (sizeof(T) == 2) return io ? bus->io_read16(address) : bus->read16(address);
    if constexpr (sizeof(T) == 4) return io ? bus->io_read32(address) : bus->read32(address);
  }
  template <typename T>
  void write(uint32_t address, T value) const {
    address &= 0xffffff;
    if (write_pages) {
      if (uint8_t* bytes = v60_direct<T>(write_pages, address)) return v60_store(bytes, value);
    }
    if constexpr (sizeof(T) == 1) io ? bus->io_write8(address, value) : bus->write8(address, value);
    if constexpr (sizeof(T) == 2) {
      io ? bus->io_write16(address, value) : bus->write16(address, value);
    }
    if constexpr (sizeof(T) == 4) {
      io ? bus->io_write32(address, value) : bus->write32(address, value);
    }
  }
};

// Register-file indices.
namespace v60_reg {
inline constexpr int ap = 29, fp = 30, sp = 31, pc = 32, psw = 33, isp = 36, l0sp = 37, sbr = 41,
                     tr = 42, sycw = 43, tkcw = 44, pir = 45, psw2 = 51;
}

// The processor state: a plain standard-layout record, so that generated code
// can reach every field at a constant offset (offsetof(v60_state, ...)).
struct v60_state {
  int32_t* m_live_cycles;     // the counter that cycles are charged to (m_cycles or a runtime's)
  uint8_t m_interrupt_taken;  // set by every interrupt or exception entry
  v60_bus* m_opcode_bus;      // instruction-stream reads, unmasked addresses
  v60_space m_program_space;
  v60_space m_io_space;
  v60_space* m_program;  // every data access
  v60_space* m_io;       // the I/O instructions
  uint32_t m_start_pc;
  uint32_t m_reg[68];
  uint8_t m_cy, m_ov, m_s, m_z;  // flags, nonzero = set
  uint8_t m_irq_line;            // 0 clear, 1 level, other values a pulse
  uint8_t m_nmi_line;
  uint32_t m_prev_pc;
  int32_t m_cycles;
  uint32_t m_input_stall;  // set by the bus when a read could not be served yet
  // Operand-decoder state.
  uint32_t m_op1, m_op2;
  uint8_t m_op1_is_reg, m_op2_is_reg;
  uint8_t m_inst_byte;
  uint32_t m_op1_len, m_op2_len;
  uint8_t m_subop;
  uint32_t m_op1_bit_offset, m_op2_bit_offset;
  uint8_t m_amflag;
  uint32_t m_am_result;
  uint32_t m_am_bit_offset;
  uint32_t m_op1_spec_len, m_op2_spec_len;
  uint32_t m_spec_addr;
  uint8_t m_spec_m;
  uint8_t m_spec_byte, m_spec_byte2;
  uint8_t m_write_byte;
  uint16_t m_write_half;
  uint32_t m_write_word;
  uint8_t m_op_size;
  // Direct pages for instruction-stream reads below 16 MB, or null: every read
  // on m_opcode_bus. Given by the bus's owner, like the spaces' pages.
  const uint8_t* const* m_fetch_pages;
  // The page of m_fetch_pages that the last fetch used, so that the bytes of
  // one instruction cost no table lookup each; only good while m_fetch_pages
  // is still the table it came from. An owner that changes an entry of a table
  // it gave clears m_fetch_window_table.
  const uint8_t* const* m_fetch_window_table;
  const uint8_t* m_fetch_window;
  uint32_t m_fetch_window_start;
};

class v60_cpu;

// Kinds of decoded operands: a register named in the instruction byte, or a
// specifier's mode.
namespace v60_kind {
enum operand_kind : uint8_t {
  compact,       // the instruction byte's register
  reg_direct,    // Rn
  quick,         // a 4-bit immediate in the mode byte
  immediate,     // an immediate of the operand's size
  reg_indirect,  // [Rn]
  displacement,  // disp[Rn], 8, 16 or 32 bits
  autoincrement,
  autodecrement,
  direct,  // /address
};
}

// An instruction as the run loop decoded it (decoded.cpp): the bytes it was
// decoded from, which of them count, and how to run it. An operand names its
// specifier's mode byte, m bit, register, kind and length, and the
// displacement, immediate or address the specifier holds.
struct v60_decoded_operand {
  uint32_t value;
  uint8_t kind, byte, m, reg, length;
};
struct alignas(64) v60_decoded {
  uint64_t bytes[2];
  uint64_t mask[2];
  uint32_t (*run)(v60_cpu&, const v60_decoded&);
  uint32_t pc;  // outside the 24-bit space while the record is empty
  uint8_t opcode, inst;
  v60_decoded_operand first, second;
};
// Records are kept by the low bits of the instruction's address.
inline constexpr uint32_t v60_decoded_count = 8192;

// A broken invariant of the core itself (its tables), never reached by a
// guest program: prints the formatted message and a newline on stderr, then aborts.
[[noreturn]] void v60_fatal(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Thrown by v60_cpu::guest_fault when no halt exit is set, to leave the
// faulting instruction; run and step catch it.
struct v60_halt_unwind {};

class v60_cpu : public v60_state {
 public:
  using space = v60_space;
  using handler = uint32_t (v60_cpu::*)();
  using counted_handler = uint32_t (v60_cpu::*)(uint8_t);
  using decoder = uint32_t (v60_cpu::*)();

  // What whole-machine capture keeps of the CPU (zero-filled, then these fields).
  struct snapshot {
    uint32_t reg[68];
    uint8_t cy, ov, s, z;
    uint8_t irq_line, nmi_line;
    uint32_t prev_pc;
    int32_t cycles;
    uint32_t input_stall;
    int32_t live_cycles;
    uint32_t op1, op2;
    uint8_t op1_is_reg, op2_is_reg;
    uint8_t inst_byte;
    uint32_t op1_len, op2_len;
    uint8_t subop;
    uint32_t op1_bit_offset, op2_bit_offset;
    uint8_t amflag;
    uint32_t am_result;
    uint32_t am_bit_offset;
    uint32_t op1_spec_len, op2_spec_len;
    uint32_t spec_addr;
    uint8_t spec_m;
    uint8_t spec_byte, spec_byte2;
    uint8_t write_byte;
    uint16_t write_half;
    uint32_t write_word;
    uint8_t op_size;
    uint8_t interrupt_taken;
  };

  std::function<int()> m_irq_ack;  // vector = result + 0x40; empty: 0x40
  // Called with each instruction's PC; a hook set while run runs is called from its next run.
  std::function<void(uint32_t)> m_instruction_hook;

  // --- cpu.cpp ---
  explicit v60_cpu(v60_bus& bus);
  // m_live_cycles and the space pointers point into the object itself, so a
  // copy would charge and access through the original; snapshots copy state.
  v60_cpu(const v60_cpu&) = delete;
  v60_cpu& operator=(const v60_cpu&) = delete;
  void reset();
  int32_t run(int32_t budget);  // runs until the budget is spent (or a halt), returns it
  // Whether run keeps decoded-instruction records (on unless a caller turns
  // it off, to compare against instructions decoded each time they run).
  bool m_decode_once = true;
  // Whether the cases the core skips (BRK, CLRTLBA, decimal oddities) are
  // logged; the board sets it from its switches.
  bool m_log_unhandled = false;
  // Prints the formatted text on stderr as given, only while m_log_unhandled is on.
  void log_unhandled(const char* format, ...) const __attribute__((format(printf, 2, 3)));
  uint32_t step();  // one instruction (none while halted), no cycles, no hook; returns its PC
  void set_irq_line(uint8_t state);
  void set_nmi_line(uint8_t state);  // vector 2 on each rising edge
  void try_interrupt();
  void take_interrupt(uint32_t vector);
  uint32_t compose_psw();
  void write_psw(uint32_t new_psw);  // with stack-pointer banking
  uint32_t exception_psw(bool interrupt, uint32_t level);
  void save_stack_pointer();
  void reload_stack_pointer();
  void save_snapshot(snapshot& out) const;
  void load_snapshot(const snapshot& in);

  // Halting. A fault of the guest program (an opcode with no handler, an
  // operand the CPU rejects, a trap it cannot take) halts the CPU instead of
  // the process: the first message is kept and logged once ("v60: halted: "
  // and the message), and the instruction goes no further, through
  // m_halt_exit when it is set, else by unwinding to run or step. A halted
  // CPU runs nothing until reset (or clear_halt) clears the halt.
  [[noreturn]] void guest_fault(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // Halts with `message` as guest_fault does, but returns to the caller.
  void halt(std::string message);
  void clear_halt();
  bool halted() const { return m_halted; }
  const std::string& halt_message() const { return m_halt_message; }
  // Set while the CPU runs where an exception cannot unwind (the
  // recompiler's coroutine): called by guest_fault after the halt; never returns.
  void (*m_halt_exit)(v60_cpu& cpu) = nullptr;

  // Instruction-stream reads: the fetch pages where they hold the bytes, else
  // m_opcode_bus. Inline, since every opcode and specifier byte passes here.
  uint8_t fetch8(uint32_t address) { return fetch<uint8_t>(address); }
  uint16_t fetch16(uint32_t address) { return fetch<uint16_t>(address); }
  uint32_t fetch32(uint32_t address) { return fetch<uint32_t>(address); }
  template <typename T>
  T fetch(uint32_t address) {
    if (m_fetch_pages == nullptr) return fetch_from_bus<T>(address);
    const uint32_t offset = address - m_fetch_window_start;
    if (m_fetch_pages == m_fetch_window_table && offset <= v60_page_bytes - sizeof(T)) [[likely]] {
      return v60_load<T>(m_fetch_window + offset);
    }
    return fetch_outside_window<T>(address);
  }
  template <typename T>
  T fetch_from_bus(uint32_t address) {
    if constexpr (sizeof(T) == 1) return m_opcode_bus->read8(address);
    if constexpr (sizeof(T) == 2) return m_opcode_bus->read16(address);
    if constexpr (sizeof(T) == 4) return m_opcode_bus->read32(address);
  }
  template <typename T>
  [[gnu::noinline]] T fetch_outside_window(uint32_t address);

  // --- decoded.cpp ---
  // One instruction at pc for the run loop: through its decoded record when
  // its bytes lie in one direct fetch page, else decoded as it runs. A record
  // holds only such a PC (an empty one a PC of another slot), so a record
  // of this PC says that the page offset leaves room for its 16 bytes.
  uint32_t execute(v60_decoded* records, uint32_t pc) {
    const v60_decoded& record = records[pc & (v60_decoded_count - 1)];
    const uint8_t* const* pages = m_fetch_pages;
    if (record.pc == pc && pages) [[likely]] {
      if (const uint8_t* page = pages[pc >> 16]) [[likely]] {
        const uint8_t* at = page + (pc & (v60_page_bytes - 1));
        const uint64_t low = v60_load<uint64_t>(at), high = v60_load<uint64_t>(at + 8);
        if ((((low ^ record.bytes[0]) & record.mask[0]) |
             ((high ^ record.bytes[1]) & record.mask[1])) == 0) [[likely]] {
          return record.run(*this, record);
        }
        return decode_and_run(pc, at);
      }
    } else if (pc < v60_page_count * v60_page_bytes && pages) {
      const uint8_t* page = pages[pc >> 16];
      if (page && (pc & (v60_page_bytes - 1)) <= v60_page_bytes - sizeof(uint64_t[2])) {
        return decode_and_run(pc, page + (pc & (v60_page_bytes - 1)));
      }
    }
    return (this->*opcode_table[fetch8(pc)])();
  }
  uint32_t decode_and_run(uint32_t pc, const uint8_t* bytes);
  // Decodes the 16 bytes at `bytes`, the instruction at pc, into `record`;
  // true when the record runs the instruction from what it decoded (false: its
  // handler, or a run that fetches its bytes as the handler does).
  // The record's run takes the CPU with PC at the instruction, as a handler.
  static bool decode_record(uint32_t pc, const uint8_t* bytes, v60_decoded& record);
  // A record made elsewhere (the recompiler's) at PC: run when the bytes in
  // its fetch page are still its own, else the handler runs.
  static uint32_t run_record(v60_cpu& cpu, const v60_decoded& record);
  std::unique_ptr<v60_decoded[]> m_decoded;  // allocated by the first run with fetch pages

  // --- opcode_table.cpp ---
  static const std::array<handler, 256> opcode_table;  // by first instruction byte

  // --- operand_decoder.cpp: each returns the specifier length ---
  uint32_t decode_read();         // AM1: value in m_am_result
  uint32_t decode_address();      // AM2: address, or register number with m_amflag
  uint32_t decode_write();        // AM3: stores m_write_byte/half/word
  uint32_t decode_bit_read();     // BAM1: word holding the bit, bit number 0-7
  uint32_t decode_bit_address();  // BAM2: byte address, signed bit offset
  template <int Family, int Mode>
  uint32_t decode_mode();  // one table entry: a mode of a family

  // --- operand_format.h: formats shared by the handlers ---
  template <decoder Decode>
  void decode_first_operand(uint8_t size);
  template <decoder Decode1, decoder Decode2>
  void decode_two_operands(uint8_t size1, uint8_t size2);
  void write_second_operand(uint8_t size);
  uint32_t decode_single_operand(decoder decode, uint8_t size);

  // --- opcode_table.cpp: dispatch and stops ---
  uint32_t op_unhandled();  // "Unhandled OpCode found"
  template <uint8_t Group>
  uint32_t op_group();  // 58-5D, 5F: second byte selects the group entry
  template <uint8_t Group>
  uint32_t op_group_unhandled();
  template <uint8_t Group>
  uint32_t op_counted_group();  // C6, C7

  // --- arithmetic.cpp (T = uint8_t, uint16_t, uint32_t for .B, .H, .W) ---
  template <typename T>
  uint32_t op_add();
  template <typename T>
  uint32_t op_addc();
  template <typename T>
  uint32_t op_sub();
  template <typename T>
  uint32_t op_subc();
  template <typename T>
  uint32_t op_cmp();
  template <typename T>
  uint32_t op_mul();
  template <typename T>
  uint32_t op_mulu();
  template <typename T>
  uint32_t op_div();
  template <typename T>
  uint32_t op_divu();
  template <typename T>
  uint32_t op_rem();
  template <typename T>
  uint32_t op_remu();
  uint32_t op_mulx();
  uint32_t op_mulux();
  uint32_t op_divx();
  uint32_t op_divux();
  template <typename T>
  uint32_t op_neg();
  template <typename T>
  uint32_t op_inc();
  template <typename T>
  uint32_t op_dec();

  // --- logical.cpp ---
  template <typename T>
  uint32_t op_and();
  template <typename T>
  uint32_t op_or();
  template <typename T>
  uint32_t op_xor();
  template <typename T>
  uint32_t op_not();
  template <typename T>
  uint32_t op_test();
  uint32_t op_tasi();

  // --- shift_rotate.cpp ---
  template <typename T>
  uint32_t op_shl();
  template <typename T>
  uint32_t op_sha();
  template <typename T>
  uint32_t op_rot();
  template <typename T>
  uint32_t op_rotc();

  // --- bit.cpp ---
  uint32_t op_test1();
  uint32_t op_set1();
  uint32_t op_clr1();
  uint32_t op_not1();

  // --- move.cpp ---
  template <typename T>
  uint32_t op_mov();
  uint32_t op_mov_d();
  template <typename T>
  uint32_t op_movea();
  template <typename From, typename To>
  uint32_t op_movs();
  template <typename From, typename To>
  uint32_t op_movz();
  template <typename From, typename To>
  uint32_t op_movt();
  uint32_t op_rvbit();
  uint32_t op_rvbyt();
  template <typename T>
  uint32_t op_xch();
  uint32_t op_setf();
  uint32_t op_chka();  // chkar, chkaw, chkae

  // --- branch.cpp ---
  template <int Cond>
  uint32_t op_bcc_short();
  template <int Cond>
  uint32_t op_bcc_long();
  template <int Cond>
  uint32_t op_dbcc(uint8_t reg);
  uint32_t op_tb(uint8_t reg);
  uint32_t op_bsr();
  uint32_t op_jmp();
  uint32_t op_jsr();
  uint32_t op_call();
  uint32_t op_ret();
  uint32_t op_prepare();
  uint32_t op_dispose();
  uint32_t op_rsr();
  // The sixteen condition codes (inline, in operand_format.h).
  inline bool condition_holds(uint32_t code) const;

  // --- stack.cpp ---
  uint32_t op_push();
  uint32_t op_pop();
  uint32_t op_pushm();
  uint32_t op_popm();
  void push(uint32_t value);
  uint32_t pop();

  // --- io.cpp ---
  template <typename T>
  uint32_t op_in();
  template <typename T>
  uint32_t op_out();

  // --- group_format.cpp: formats of the group instructions ---
  uint32_t length_byte(uint32_t address);  // a length byte: a register (bit 7) or 0-127
  void decode_fp_first_operand(decoder decode, uint8_t size);   // specifier at PC+2
  void decode_fp_second_operand(decoder decode, uint8_t size);  // after the first
  void write_fp_second_operand(uint8_t size);                   // store through the second
  uint32_t fp_length() const;
  void decode_string_operands(uint8_t size);  // operand, length, operand, length
  uint32_t string_length() const;
  void decode_counted_operand(decoder decode, uint8_t size);  // operand, length
  void decode_counted_operands(decoder decode1, uint8_t size1, decoder decode2,
                               uint8_t size2);  // operand, length, operand
  void write_counted_result(uint8_t size);      // store through the counted second operand
  void decode_decimal_operands(decoder decode1, uint8_t size1, decoder decode2,
                               uint8_t size2);  // operand, operand, pattern byte
  uint32_t counted_length() const;              // counted and decimal formats

  // --- float.cpp ---
  uint32_t op_cmpf_s();
  uint32_t op_movf_s();
  uint32_t op_negf_s();
  uint32_t op_absf_s();
  uint32_t op_sclf_s();
  template <int Operation>
  uint32_t op_arithf_s();  // addf.s, subf.s, mulf.s, divf.s
  uint32_t op_cvt_ws();
  uint32_t op_cvt_sw();

  // --- decimal.cpp ---
  template <int Operation>
  uint32_t op_decimal_arith();  // adddc, subdc, subrdc
  uint32_t op_cvtd_pz();
  uint32_t op_cvtd_zp();

  // --- bitfield.cpp ---
  template <int Kind>
  uint32_t op_extbf();  // extbfs, extbfz, extbfl
  template <bool Left>
  uint32_t op_insbf();  // insbfr, insbfl

  // --- bitstring.cpp ---
  uint32_t op_movbsu();
  uint32_t op_movbsd();
  template <uint8_t Bit>
  uint32_t op_schbsu();  // sch0bsu, sch1bsu

  // --- string.cpp (T = uint8_t, uint16_t for .B, .H) ---
  template <typename T, int Kind>
  uint32_t op_cmpc();  // cmpc, cmpcf, cmpcs
  template <typename T, int Kind>
  uint32_t op_movc_up();  // movcu, movcfu, movcs
  template <typename T, bool Fill>
  uint32_t op_movc_down();  // movcd, movcfd
  template <typename T, bool Skip>
  uint32_t op_search_up();  // schcu, skpcu
  template <typename T, bool Skip>
  uint32_t op_search_down();  // schcd, skpcd

  // --- system.cpp ---
  uint32_t op_nop();  // halt, nop
  uint32_t op_brk();
  uint32_t op_clrtlba();
  uint32_t op_clrtlb();
  uint32_t op_ldpr();
  uint32_t op_stpr();
  uint32_t op_getpsw();
  template <uint32_t Mask>
  uint32_t op_updpsw();  // updpsw.w, updpsw.h
  uint32_t op_trap();
  uint32_t op_brkv();
  uint32_t op_chlvl();
  uint32_t op_trapfl();
  uint32_t op_retis();  // retis, retiu
  uint32_t op_sttask();
  uint32_t op_ldtask();
  void enter_trap(uint32_t vector);  // PC from the vector's word

 private:
  bool m_halted = false;
  std::string m_halt_message;
};
