// The diagnostic switches the board reads from the environment, once per process.
#pragma once

#include <cstdint>

struct board_switches {
  bool xgu_sim = false;     // KX_XGU_SIM: high-level coprocessor even with a program
  bool io_standin = false;  // KX_IO_STANDIN: no I/O board emulation, the built-in substitute
  bool no_polys = false;    // KX_NO_POLYS: pictures without the 3D
  bool log_scroll = false;  // KX_LOG_SCROLL: the tilemap scroll words of every picture

  static const board_switches& get();
};

// The word addresses KX_WATCHW asks to log writes of ("first" or
// "first-last", hexadecimal); without the variable nothing matches.
struct write_watch {
  uint32_t first = 1;
  uint32_t last = 0;

  bool covers(uint32_t address) const { return address >= first && address <= last; }
  static const write_watch& get();
  // What a board watches before its first write reads KX_WATCHW: every
  // address, so that the first write of each board takes the word path,
  // where the watch is read, and no page is handed out for direct writes.
  static const write_watch& unread();
  // Parses a KX_WATCHW value; text that is no address watches nothing.
  static write_watch parse(const char* text);
};
