/*
 * Reads the KX_ environment variables on first use and keeps the results in function-local
 * statics, so later changes to the environment go unnoticed.
 */
#include "core/board/board_switches.h"

#include <cstdlib>

const board_switches& board_switches::get() {
  static const board_switches switches = [] {
    board_switches read;
    // Only presence counts: a variable set to 0 still turns its switch on.
    read.xgu_sim = std::getenv("KX_XGU_SIM") != nullptr;
    read.io_standin = std::getenv("KX_IO_STANDIN") != nullptr;
    read.no_polys = std::getenv("KX_NO_POLYS") != nullptr;
    read.log_scroll = std::getenv("KX_LOG_SCROLL") != nullptr;
    return read;
  }();
  return switches;
}

const write_watch& write_watch::get() {
  static const write_watch watch = parse(std::getenv("KX_WATCHW"));
  return watch;
}

const write_watch& write_watch::unread() {
  static constexpr write_watch everything{0, 0xffffffff};
  return everything;
}

write_watch write_watch::parse(const char* text) {
  write_watch watch;
  if (text == nullptr) return watch;
  char* end = nullptr;
  const unsigned long first = std::strtoul(text, &end, 16);
  // Without a hex digit the default range 1 to 0 stays, which covers no address.
  if (end == text) return watch;
  unsigned long last = first;
  // "100-1ff" covers 0x100 to 0x1ff, "100" that one address, "100-" nothing.
  if (*end == '-') {
    const char* second = end + 1;
    last = std::strtoul(second, &end, 16);
    if (end == second) return write_watch{};
  }
  watch.first = static_cast<uint32_t>(first);
  watch.last = static_cast<uint32_t>(last);
  return watch;
}
