// The 680x0 processor record, the per-thread run counters and the model
// constants every handler tests.
#pragma once

#include <cstdint>

#include "chips/m68k/softfloat/softfloat.h"


// The processor. Everything a program must save and restore lives here, and a
// context is a byte-for-byte copy of it. The field order is part of the
// context layout.
struct m68k_cpu_state {
  uint32_t model_bit;          // one-bit code of the selected processor type; 0 before any selection
  uint32_t regs[16];           // D0-D7, A0-A7; A7 is the stack pointer of the current mode
  uint32_t spare_regs[16];     // travels with contexts, used by nothing
  uint32_t prev_pc;            // address of the instruction being executed
  uint32_t pc;                 // program counter
  uint32_t sp_bank[7];         // inactive stack pointers: [0] USP, [4] ISP, [6] MSP
  uint32_t vbr;                // vector base register
  uint32_t sfc;                // source function code (3 bits)
  uint32_t dfc;                // destination function code (3 bits)
  uint32_t cacr;               // cache control register, stored only
  uint32_t caar;               // cache address register, stored only
  uint32_t ir;                 // opcode word of the instruction being executed
  sf_extended fp[8];           // FP0-FP7
  uint32_t fpiar;              // FPU instruction address register
  uint32_t fpsr;               // FPU status register
  uint32_t fpcr;               // FPU control register
  sf_state softfloat;          // rounding mode, flags and precision of the FPU's arithmetic
  uint32_t t1_bit;             // trace bit T1 as 0 or 0x8000
  uint32_t t0_bit;             // trace bit T0 as 0 or 0x4000
  uint32_t s_bit;              // supervisor bit as 0 or 4
  uint32_t m_bit;              // master bit as 0 or 2
  uint32_t x_bit8;             // X = bit 8
  uint32_t n_bit7;             // N = bit 7
  uint32_t z_test;             // Z is set exactly when this word is 0
  uint32_t v_bit7;             // V = bit 7
  uint32_t c_bit8;             // C = bit 8
  uint32_t irq_mask;           // interrupt mask << 8 (0x000-0x700)
  uint32_t irq_level;          // requested interrupt level << 8 (0x000-0x700)
  uint32_t halt_state;         // bit 0 stopped by STOP, bit 1 halted by m68k_halt
  uint32_t prefetch_addr;      // never written by the core (register 27)
  uint32_t prefetch_data;      // never written by the core (register 28)
  uint32_t addr_bus_mask;      // ANDed with every address on its way to the bus
  uint32_t sr_valid_bits;      // ANDed with every value loaded into SR
  uint32_t reserved_mode;      // cleared by reset and RTE, read by nothing
  uint32_t reset_phase;        // 2 while the reset reads its vectors
  uint32_t pmmu_present;       // the model has a paged MMU
  uint32_t pmmu_on;            // address translation enabled
  uint32_t fpu_null_state;     // FPU is in its null state
  int32_t reset_cycles_due;    // reset cycles still to be charged by the next m68k_run
  int32_t bcc8_untaken_adj;    // subtracted when a Bcc.B is not taken
  int32_t bcc16_untaken_adj;   // subtracted when a Bcc.W is not taken
  int32_t dbcc_loop_adj;       // subtracted when DBcc decrements and branches
  int32_t dbcc_expired_adj;    // subtracted when DBcc's counter runs out
  int32_t scc_true_adj;        // subtracted when Scc on Dn stores 0xFF
  int32_t movem_word_shift;    // MOVEM.W charges (registers << this)
  int32_t movem_long_shift;    // MOVEM.L charges (registers << this)
  int32_t shift_cost_shift;    // register shifts charge (count << this)
  int32_t reset_instr_cycles;  // cycles of the RESET instruction
  uint32_t virq_lines;         // bit n = virtual interrupt line n asserted
  uint32_t nmi_due;            // a level-7 edge waits to be taken
  uint32_t crp_aptr;           // PMMU CPU root pointer, address part
  uint32_t crp_limit;          // PMMU CPU root pointer, limit and type part
  uint32_t srp_aptr;           // PMMU supervisor root pointer, address part
  uint32_t srp_limit;          // PMMU supervisor root pointer, limit and type part
  uint32_t tc;                 // PMMU translation control
  uint16_t mmusr;              // PMMU status
  uint32_t pmmu_reported;      // MMU messages already printed, one bit each
  const uint8_t* op_cycles;    // the model's 65,536-entry instruction cycle table
  const uint8_t* exc_cycles;   // the model's 256-entry exception cycle table
};

// Counters of the running slice. They belong to the thread that runs the core
// and are not part of a context.
struct m68k_slice_state {
  int32_t cycles_remaining;  // cycles left in the slice; may go negative
  int32_t slice_length;      // the budget of the current m68k_run
};

// The current processor and slice of this thread. Boards on different threads
// each have their own; boards on one thread share them by context switches.
extern thread_local constinit m68k_cpu_state m68k_cpu;
extern thread_local constinit m68k_slice_state m68k_slice;

// CPU type numbers of m68k_select_cpu.
enum m68k_cpu_type : uint32_t {
  M68000 = 1,
  M68010 = 2,
  M68EC020 = 3,
  M68020 = 4,
  M68EC030 = 5,
  M68030 = 6,
  M68EC040 = 7,
  M68LC040 = 8,
  M68040 = 9,
  SCC68070 = 10,
};

// Model classes: masks on model_bit. The 68LC040 (256) and the SCC68070
// (1024) belong to none of the masked classes.
inline constexpr uint32_t m68k_class_68000_bit = 0x001;  // test with ==
inline constexpr uint32_t m68k_class_010_or_earlier = 0x007;
inline constexpr uint32_t m68k_class_010_or_later = 0x2FC;
inline constexpr uint32_t m68k_class_020_or_later = 0x2F8;
inline constexpr uint32_t m68k_class_020_only = 0x018;
inline constexpr uint32_t m68k_class_030_or_later = 0x2E0;
inline constexpr uint32_t m68k_class_040 = 0x280;

inline bool m68k_is_68000() {
  return m68k_cpu.model_bit == m68k_class_68000_bit;
}
inline bool m68k_in_class(uint32_t mask) {
  return (m68k_cpu.model_bit & mask) != 0;
}

// Index into sp_bank of the current mode: 0 user, 4 interrupt, 6 master.
inline uint32_t m68k_sp_bank_index() {
  return m68k_cpu.s_bit | ((m68k_cpu.s_bit >> 1) & m68k_cpu.m_bit);
}

// Moves A7 to the bank of the mode given by new S and M bits (0/4 and 0/2).
inline void m68k_switch_mode(uint32_t new_s_bit, uint32_t new_m_bit) {
  m68k_cpu.sp_bank[m68k_sp_bank_index()] = m68k_cpu.regs[15];
  m68k_cpu.s_bit = new_s_bit;
  m68k_cpu.m_bit = new_m_bit;
  m68k_cpu.regs[15] = m68k_cpu.sp_bank[m68k_sp_bank_index()];
}

// The 16-bit SR assembled from the unpacked fields of a record.
inline uint32_t m68k_pack_sr(const m68k_cpu_state& c) {
  return c.t1_bit | c.t0_bit | c.irq_mask | (c.s_bit << 11) | (c.m_bit << 11) |
         ((c.x_bit8 >> 4) & 0x10) | ((c.n_bit7 >> 4) & 0x08) | (c.z_test == 0 ? 0x04 : 0) |
         ((c.v_bit7 >> 6) & 0x02) | ((c.c_bit8 >> 8) & 0x01);
}
inline uint32_t m68k_pack_sr() {
  return m68k_pack_sr(m68k_cpu);
}

// The five flags from bits 4-0 of a CCR value.
inline void m68k_load_ccr(uint32_t value) {
  m68k_cpu.x_bit8 = (value << 4) & 0x100;
  m68k_cpu.n_bit7 = (value << 4) & 0x80;
  m68k_cpu.z_test = ((value >> 2) & 1) ^ 1;
  m68k_cpu.v_bit7 = (value << 6) & 0x80;
  m68k_cpu.c_bit8 = (value << 8) & 0x100;
}
