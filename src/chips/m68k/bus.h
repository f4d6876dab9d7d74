// What the core knows of the board that runs it: the bus the board hands it
// (six access functions, two disassembler reads and the idle probe, all on
// the board's own context), the idle flag table, and optional direct pages of
// ROM and RAM.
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

// A board's bus. The board fills every function and hands the record to the
// core of the thread that runs it; each function is called with the record's
// context. The record belongs to the board; the core keeps only the pointer.
struct m68k_bus {
  void* context;
  uint32_t (*read8)(void* context, uint32_t address);
  uint32_t (*read16)(void* context, uint32_t address);
  uint32_t (*read32)(void* context, uint32_t address);
  void (*write8)(void* context, uint32_t address, uint32_t value);
  void (*write16)(void* context, uint32_t address, uint32_t value);
  void (*write32)(void* context, uint32_t address, uint32_t value);
  uint32_t (*read_disasm16)(void* context, uint32_t address);
  uint32_t (*read_disasm32)(void* context, uint32_t address);
  // The board's idle-loop check, called by m68k_run before it fetches an
  // instruction at pc <= 0x3FFFF whose word is flagged in m68k_idle_flags. It
  // may read and write registers and shorten the slice; it does not change
  // pc.
  void (*idle_probe)(void* context, uint32_t pc);
};

// Points the current thread's core at a board's bus; null restores the open
// bus, which reads all ones, ignores writes and never probes.
void m68k_set_bus(const m68k_bus* bus);
// The bus of the current thread's core: the last one handed in, or the open
// bus.
const m68k_bus& m68k_current_bus();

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
