// The diagnostic switches the board reads from the environment, once per process.
#pragma once

#include <cstdint>

struct board_switches {
  bool xgu_sim = false;     // KX_XGU_SIM: high-level coprocessor even with a program
  bool io_standin = false;  // KX_IO_STANDIN: no I/O board emulation, the built-in substitute

  static const board_switches& get();
};

// The word addresses KX_WATCHW asks to log writes of ("first" or
// "first-last", hexadecimal); without the variable nothing matches.
struct write_watch {
  uint32_t first = 1;
  uint32_t last = 0;

  bool covers(uint32_t address) const { return address >= first && address <= last; }
  static const write_watch& get();
  // Parses a KX_WATCHW value; text that is no address watches nothing.
  static write_watch parse(const char* text);
};
