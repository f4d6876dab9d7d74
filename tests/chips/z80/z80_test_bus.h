// A flat 64 KB memory and a scriptable port space for driving a z80_core in
// tests and benchmarks.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "chips/z80/z80.h"

struct z80_port_access {
  uint8_t port;
  uint8_t value;
  bool write;
  bool operator==(const z80_port_access&) const = default;
};

struct z80_test_bus {
  std::array<uint8_t, 0x10000> ram{};
  // Values handed out by port reads, in order; once used up, reads return
  // `port_value(port)`.
  std::vector<uint8_t> port_script;
  std::size_t port_script_next = 0;
  std::vector<z80_port_access> port_log;
  std::vector<uint16_t> written;  // addresses written, in order

  // Installs the four callbacks and this bus as the core's context.
  void attach(z80_core& core);
  // The value an unscripted port read returns.
  static uint8_t port_value(uint8_t port) { return static_cast<uint8_t>(port * 37 + 0x5a); }
};
