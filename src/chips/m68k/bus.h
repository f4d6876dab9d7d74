// What the core needs of the board that runs it: six bus functions, two
// disassembler reads, the idle probe and its flag table, and optional direct
// pages of ROM and RAM.
//
// Bus contract. Addresses arrive translated and masked with the model's
// address mask. The board cuts them to its own width. Words and longs are
// big-endian (the byte at the lower address is the more significant); a word
// access forces bit 0 of the address to 0; a long is two word accesses, the
// high word at the address first, then the low word at the address + 2. Every
// read returns a value and no access fails. A read of the board's command
// latch may call m68k_set_irq_level(0) before it returns; no other call
// changes the core's state.
#pragma once

#include <cstdint>

// Defined by the board that runs the core (the sound board, or a test bench).
// They act on the board whose context is current on the calling thread.
uint32_t m68k_bus_read8(uint32_t address);
uint32_t m68k_bus_read16(uint32_t address);
uint32_t m68k_bus_read32(uint32_t address);
void m68k_bus_write8(uint32_t address, uint32_t value);
void m68k_bus_write16(uint32_t address, uint32_t value);
void m68k_bus_write32(uint32_t address, uint32_t value);
uint32_t m68k_bus_read_disasm16(uint32_t address);
uint32_t m68k_bus_read_disasm32(uint32_t address);

// The board's idle-loop check, called by m68k_run before it fetches an
// instruction at pc <= 0x3FFFF whose word is flagged in m68k_idle_flags. It
// may read and write registers and shorten the slice; it does not change pc.
void m68k_idle_probe(uint32_t pc);

// The current board's idle-flag table: 131,072 bytes, one per 16-bit word of
// 0x00000-0x3FFFF, non-zero at the first word of a detected idle loop. Null
// (the default) means the run loop never probes. Per thread, like the record.
extern thread_local constinit const uint8_t* m68k_idle_flags;

// Direct pages. A board may hand the core base pointers to ROM and RAM in
// 64 KB pages of the first 16 MB, so that plain memory is read and written
// without a bus call. A null pointer sends the page's accesses (reads, or
// writes) to the bus functions. Pages must never hold addresses with side
// effects. The table belongs to the board; the core keeps only the pointer.
inline constexpr uint32_t m68k_page_shift = 16;
inline constexpr uint32_t m68k_page_count = 256;

struct m68k_memory_page {
  const uint8_t* read;  // big-endian bytes of the page, or null
  uint8_t* write;       // the same for writes, or null
};

struct m68k_memory_pages {
  m68k_memory_page page[m68k_page_count];
};

// Points the current thread's core at a board's pages; null restores the
// all-bus default.
void m68k_set_memory_pages(const m68k_memory_pages* pages);
