// Processor state, run loop, interrupt and exception entry, PSW banking, snapshots.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>
#include <utility>

#include "base/log/log.h"
#include "chips/v60/v60.h"

void v60_fatal(const char* format, ...) {
  va_list args;
  va_start(args, format);
  log_event_v("v60", format, args);
  va_end(args);
  std::fputc('\n', stderr);
  std::fflush(stderr);
  std::abort();
}

// Does not return to its caller. The text is cut to 255 characters and halt records it; if
// m_halt_exit is absent or comes back, the exception unwinds to the catch in run or step, skipping
// the PC update there.
void v60_cpu::guest_fault(const char* format, ...) {
  char text[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  halt(text);
  if (m_halt_exit) m_halt_exit(*this);
  throw v60_halt_unwind{};
}

// The first halt wins: later messages are ignored until clear_halt. This only records the state
// and does not itself leave the run loop.
void v60_cpu::halt(std::string message) {
  if (m_halted) return;
  while (!message.empty() && message.back() == '\n') message.pop_back();
  m_halted = true;
  m_halt_message = std::move(message);
  log_event("v60", "v60: halted: %s\n", m_halt_message.c_str());
  std::fflush(stderr);
}

void v60_cpu::clear_halt() {
  m_halted = false;
  m_halt_message.clear();
}

void v60_cpu::log_unhandled(const char* format, ...) const {
  if (!m_log_unhandled) return;
  va_list args;
  va_start(args, format);
  log_event_v("v60", format, args);
  va_end(args);
}

v60_cpu::v60_cpu(v60_bus& bus) : v60_state{} {
  m_live_cycles = &m_cycles;
  m_opcode_bus = &bus;
  m_program_space = {&bus, false};
  m_io_space = {&bus, true};
  m_program = &m_program_space;
  m_io = &m_io_space;
  // Set here and not in reset, so a changed start address survives a reset.
  m_start_pc = 0xfffffff0;
  m_interrupt_taken = 0;
}

void v60_cpu::reset() {
  clear_halt();
  m_irq_line = 0;
  m_nmi_line = 0;
  std::memset(m_reg, 0, sizeof m_reg);
  m_cy = m_ov = m_s = m_z = 0;
  m_cycles = 0;
  m_input_stall = 0;
  m_op1 = m_op2 = 0;
  m_op1_is_reg = m_op2_is_reg = 0;
  m_inst_byte = 0;
  m_op1_len = m_op2_len = 0;
  m_subop = 0;
  m_op1_bit_offset = m_op2_bit_offset = 0;
  m_amflag = 0;
  m_am_result = 0;
  m_am_bit_offset = 0;
  m_op1_spec_len = m_op2_spec_len = 0;
  m_spec_addr = 0;
  m_spec_m = 0;
  m_spec_byte = m_spec_byte2 = 0;
  m_write_byte = 0;
  m_write_half = 0;
  m_write_word = 0;
  m_op_size = 0;
  // The PC is cut to 24 bits: the constructor's 0xfffffff0 starts at 0xfffff0.
  m_reg[v60_reg::pc] = m_start_pc & 0xffffff;
  // Bit 28 set selects ISP as the stack in use, and bit 18 clear keeps try_interrupt from
  // accepting anything until it is set.
  m_reg[v60_reg::psw] = 0x10000000;
  m_reg[v60_reg::sycw] = 0x70;
  m_reg[v60_reg::tkcw] = 0xe000;
  m_reg[v60_reg::pir] = 0x6000;
  m_reg[v60_reg::psw2] = 0xf002;
}

int32_t v60_cpu::run(int32_t budget) {
  if (m_halted) return budget;
  // The budget is added to what the last run left, so an overshoot is paid back. From 0 with a
  // budget of 20, plain 8-cycle instructions start at 20, 12 and 4 and leave -4; another 20 then
  // starts from 16.
  m_cycles += budget;
  if (!m_decode_once) {
    m_decoded.reset();
  } else if (!m_decoded && m_fetch_pages) {
    m_decoded = std::make_unique<v60_decoded[]>(v60_decoded_count);
    // An empty slot holds the PC of the next slot, which no PC of its own matches.
    for (uint32_t i = 0; i < v60_decoded_count; ++i) m_decoded[i].pc = i + 1;
  }
  try {
    if (m_irq_line) try_interrupt();
    // Nothing but this function makes or drops the records. Without an
    // instruction hook when the run starts, the loop looks for none.
    const auto run_records = [this](v60_decoded* records, auto hooked) {
      while (m_cycles > 0) {
        const uint32_t pc = m_reg[v60_reg::pc];
        m_prev_pc = pc;
        if constexpr (decltype(hooked)::value) {
          if (m_instruction_hook) m_instruction_hook(pc);
        }
        m_cycles -= 8;
        // The handler runs with PC still at its own instruction and returns the length to add.
        // C++17 evaluates the right side first, so PC is read again after the call; handlers that
        // set it themselves return 0.
        m_reg[v60_reg::pc] += execute(records, pc);
        if (m_irq_line) [[unlikely]]
          try_interrupt();
      }
    };
    if (v60_decoded* const records = m_decoded.get()) {
      if (m_instruction_hook) {
        run_records(records, std::true_type{});
      } else {
        run_records(records, std::false_type{});
      }
    } else {
      while (m_cycles > 0) {
        const uint32_t pc = m_reg[v60_reg::pc];
        m_prev_pc = pc;
        if (m_instruction_hook) m_instruction_hook(pc);
        m_cycles -= 8;
        m_reg[v60_reg::pc] += (this->*opcode_table[fetch8(pc)])();
        if (m_irq_line) try_interrupt();
      }
    }
  } catch (const v60_halt_unwind&) {
    // Halted: PC stays at the faulting instruction.
  }
  return budget;
}

// A fetch, with fetch pages given, that the window does not hold: through a
// page of the table (which then becomes the window) or, for a read across a
// page end or where the table has no page, the bus.
template <typename T>
T v60_cpu::fetch_outside_window(uint32_t address) {
  if (address < v60_page_count * v60_page_bytes) {
    if (const uint8_t* page = m_fetch_pages[address >> 16]) {
      m_fetch_window_table = m_fetch_pages;
      m_fetch_window = page;
      m_fetch_window_start = address & ~(v60_page_bytes - 1);
      const uint32_t offset = address - m_fetch_window_start;
      // The whole read must lie inside the page. With 64K pages a 32-bit read at offset 0xfffc
      // fits, but one at 0xfffd takes the bus.
      if (offset <= v60_page_bytes - sizeof(T)) return v60_load<T>(page + offset);
    }
  }
  return fetch_from_bus<T>(address);
}

template uint8_t v60_cpu::fetch_outside_window<uint8_t>(uint32_t);
template uint16_t v60_cpu::fetch_outside_window<uint16_t>(uint32_t);
template uint32_t v60_cpu::fetch_outside_window<uint32_t>(uint32_t);

// Runs one instruction without charging the 8 cycles, calling the hook or using the records. If an
// interrupt is accepted first, the address returned is that of the handler's first instruction.
uint32_t v60_cpu::step() {
  if (m_halted) return m_reg[v60_reg::pc];
  try {
    if (m_irq_line) try_interrupt();
    m_prev_pc = m_reg[v60_reg::pc];
    uint8_t opcode = fetch8(m_prev_pc);
    m_reg[v60_reg::pc] += (this->*opcode_table[opcode])();
  } catch (const v60_halt_unwind&) {
    // Halted: PC stays at the faulting instruction.
  }
  return m_prev_pc;
}

void v60_cpu::set_irq_line(uint8_t state) {
  m_irq_line = state;
}

void v60_cpu::set_nmi_line(uint8_t state) {
  if (state != 1) {
    m_nmi_line = 0;
    return;
  }
  // Only a change to state 1 takes the interrupt, at once and whatever PSW bit 18 says; a line
  // held at 1 does nothing more until released.
  if (m_nmi_line) return;
  m_nmi_line = 1;
  take_interrupt(2);
}

void v60_cpu::try_interrupt() {
  if (m_irq_line == 0 || !(m_reg[v60_reg::psw] & (1u << 18))) return;
  // State 1 is a level and stays until the line is changed; another nonzero state is used up by
  // one acceptance. While bit 18 is clear the return above keeps such a request pending.
  if (m_irq_line != 1) m_irq_line = 0;
  uint32_t vector = 0x40;
  if (m_irq_ack) vector = static_cast<uint32_t>(m_irq_ack()) + 0x40;
  take_interrupt(vector);
}

void v60_cpu::take_interrupt(uint32_t vector) {
  uint32_t old_psw = compose_psw();
  // The PSW changes first so that both pushes land on the interrupt stack, which write_psw loads
  // into SP if it was not in use. Bit 18 ends up clear, so a line still held cannot interrupt the
  // handler straight away.
  write_psw((old_psw & 0xd4f8ffff) | 0x90000000);
  push(old_psw);
  push(m_reg[v60_reg::pc]);
  // Entries are four bytes each from a 4K-aligned base: SBR 0x12345 and vector 0x40 read the entry
  // at 0x12100.
  uint32_t entry = ((m_reg[v60_reg::sbr] & 0xfffff000) + vector * 4) & 0xffffff;
  m_reg[v60_reg::pc] = m_program->read32(entry);
  m_interrupt_taken = 1;
}

uint32_t v60_cpu::compose_psw() {
  // The flags are kept outside the PSW register, so its low four bits may be stale until they are
  // folded in here.
  uint32_t psw = m_reg[v60_reg::psw] & ~0xfu;
  if (m_cy) psw |= 8;
  if (m_ov) psw |= 4;
  if (m_s) psw |= 2;
  if (m_z) psw |= 1;
  m_reg[v60_reg::psw] = psw;
  return psw;
}

namespace {

// The register that holds SP for a PSW: ISP when IS is set, else L0SP-L3SP by EL.
int stack_register(uint32_t psw) {
  if (psw & 0x10000000) return v60_reg::isp;
  return v60_reg::l0sp + static_cast<int>((psw >> 24) & 3);
}

}  // namespace

void v60_cpu::write_psw(uint32_t new_psw) {
  uint32_t old_psw = m_reg[v60_reg::psw];
  bool saved = false;
  // SP is swapped only when the stack register changes: bit 28 flips, or it is clear on both sides
  // and the level in bits 24 and 25 differs. With bit 28 set throughout, a new level leaves ISP in
  // use.
  if ((old_psw ^ new_psw) & 0x10000000) {
    saved = true;
  } else if (!(old_psw & 0x10000000) && ((old_psw ^ new_psw) & 0x03000000)) {
    saved = true;
  }
  if (saved) m_reg[stack_register(old_psw)] = m_reg[v60_reg::sp];
  m_reg[v60_reg::psw] = new_psw;
  m_cy = new_psw & 8;
  m_ov = new_psw & 4;
  m_s = new_psw & 2;
  m_z = new_psw & 1;
  if (saved) m_reg[v60_reg::sp] = m_reg[stack_register(new_psw)];
}

// Returns the PSW from before the change for the caller to keep; by then SP may already be on
// another stack. Without interrupt, bit 28 stays as it was.
uint32_t v60_cpu::exception_psw(bool interrupt, uint32_t level) {
  uint32_t old_psw = compose_psw();
  uint32_t psw = (old_psw & ~0x03000000u) | ((level & 3) << 24);
  psw &= ~((1u << 29) | (1u << 27) | (1u << 18) | (1u << 17) | (1u << 16));
  if (interrupt) psw |= 1u << 28;
  psw |= 1u << 31;
  write_psw(psw);
  return old_psw;
}

// m_reg[sp] is the live value and the banked copy of the stack in use may be stale. This refreshes
// the copy; reload_stack_pointer goes the other way.
void v60_cpu::save_stack_pointer() {
  m_reg[stack_register(m_reg[v60_reg::psw])] = m_reg[v60_reg::sp];
}

void v60_cpu::reload_stack_pointer() {
  m_reg[v60_reg::sp] = m_reg[stack_register(m_reg[v60_reg::psw])];
}

namespace {

// Every field the snapshot shares with the CPU, in the snapshot's order:
// each(CPU field, snapshot field). The registers and the live cycle count
// are copied by the two functions below; everything else is listed here once.
template <typename Cpu, typename Record, typename Each>
void snapshot_fields(Cpu& cpu, Record& record, Each each) {
  // The callback decides the direction, so saving and loading share this list and a field added
  // here goes both ways.
  each(cpu.m_cy, record.cy);
  each(cpu.m_ov, record.ov);
  each(cpu.m_s, record.s);
  each(cpu.m_z, record.z);
  each(cpu.m_irq_line, record.irq_line);
  each(cpu.m_nmi_line, record.nmi_line);
  each(cpu.m_prev_pc, record.prev_pc);
  each(cpu.m_cycles, record.cycles);
  each(cpu.m_input_stall, record.input_stall);
  each(cpu.m_op1, record.op1);
  each(cpu.m_op2, record.op2);
  each(cpu.m_op1_is_reg, record.op1_is_reg);
  each(cpu.m_op2_is_reg, record.op2_is_reg);
  each(cpu.m_inst_byte, record.inst_byte);
  each(cpu.m_op1_len, record.op1_len);
  each(cpu.m_op2_len, record.op2_len);
  each(cpu.m_subop, record.subop);
  each(cpu.m_op1_bit_offset, record.op1_bit_offset);
  each(cpu.m_op2_bit_offset, record.op2_bit_offset);
  each(cpu.m_amflag, record.amflag);
  each(cpu.m_am_result, record.am_result);
  each(cpu.m_am_bit_offset, record.am_bit_offset);
  each(cpu.m_op1_spec_len, record.op1_spec_len);
  each(cpu.m_op2_spec_len, record.op2_spec_len);
  each(cpu.m_spec_addr, record.spec_addr);
  each(cpu.m_spec_m, record.spec_m);
  each(cpu.m_spec_byte, record.spec_byte);
  each(cpu.m_spec_byte2, record.spec_byte2);
  each(cpu.m_write_byte, record.write_byte);
  each(cpu.m_write_half, record.write_half);
  each(cpu.m_write_word, record.write_word);
  each(cpu.m_op_size, record.op_size);
  each(cpu.m_interrupt_taken, record.interrupt_taken);
}

}  // namespace

void v60_cpu::save_snapshot(snapshot& out) const {
  std::memset(&out, 0, sizeof out);
  std::memcpy(out.reg, m_reg, sizeof m_reg);
  snapshot_fields(*this, out, [](const auto& from, auto& to) { to = from; });
  out.live_cycles = m_live_cycles ? *m_live_cycles : m_cycles;
}

void v60_cpu::load_snapshot(const snapshot& in) {
  std::memcpy(m_reg, in.reg, sizeof m_reg);
  snapshot_fields(*this, in, [](auto& to, const auto& from) { to = from; });
  // Done after the list: when m_live_cycles points at m_cycles, this overrides the value just
  // restored. The halt state is not in the snapshot and stays as it was.
  if (m_live_cycles) *m_live_cycles = in.live_cycles;
}
