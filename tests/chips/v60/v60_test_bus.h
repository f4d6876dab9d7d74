// A flat V60 test bus: 16 MB of program space, scripted replies for I/O ports
// and for memory-mapped program addresses, and a log of every data access.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <vector>

#include "chips/v60/v60.h"

namespace v60_test {

enum class access_kind : uint8_t { read, write, io_read, io_write };

struct access {
  access_kind kind;
  uint32_t address;
  uint32_t value;
  uint8_t size;  // bytes
  bool operator==(const access&) const = default;
};

// One scripted read: its value, and whether the bus could not serve it yet
// (which raises the CPU's stall flag).
struct reply {
  uint32_t value;
  bool stall = false;
};

class test_bus : public v60_bus {
 public:
  static constexpr uint32_t size = 0x1000000;

  test_bus();

  uint8_t read8(uint32_t address) override;
  void write8(uint32_t address, uint8_t value) override;
  uint16_t read16(uint32_t address) override;
  void write16(uint32_t address, uint16_t value) override;
  uint32_t read32(uint32_t address) override;
  void write32(uint32_t address, uint32_t value) override;
  uint8_t io_read8(uint32_t port) override;
  void io_write8(uint32_t port, uint8_t value) override;
  uint16_t io_read16(uint32_t port) override;
  void io_write16(uint32_t port, uint16_t value) override;
  uint32_t io_read32(uint32_t port) override;
  void io_write32(uint32_t port, uint32_t value) override;

  // Replies for reads of an I/O port, taken in order; once used up the port
  // reads as all ones.
  void script_io(uint32_t port, std::vector<reply> replies);
  // Replies for program-space reads of one address, in place of memory.
  void script_read(uint32_t address, std::vector<reply> replies);

  void load(uint32_t address, std::span<const uint8_t> bytes);
  // Memory without logging.
  uint32_t peek(uint32_t address, int bytes) const {
    address &= size - 1;
    if (address + bytes <= size) {
      const uint8_t* p = &m_memory[address];
      if (bytes == 1) return p[0];
      if (bytes == 2) return static_cast<uint32_t>(p[0] | (p[1] << 8));
      if (bytes == 4) {
        return static_cast<uint32_t>(p[0] | (p[1] << 8) | (p[2] << 16)) |
               (static_cast<uint32_t>(p[3]) << 24);
      }
    }
    return peek_wrapping(address, bytes);
  }
  void poke(uint32_t address, uint32_t value, int bytes);
  // The memory itself, for direct pages over it.
  uint8_t* memory() { return m_memory.data(); }

  // Accesses through the twelve operations; instruction fetches are logged as
  // reads like any other program-space read, so tests usually look at writes.
  std::vector<access> log;
  bool logging = true;
  // Where a stalled reply is flagged: point it at the CPU's m_input_stall.
  uint32_t* stall_flag = nullptr;

 private:
  uint32_t scripted(std::map<uint32_t, std::vector<reply>>& script, uint32_t address,
                    uint32_t fallback);
  uint32_t peek_wrapping(uint32_t address, int bytes) const;
  uint32_t memory_read(uint32_t address, int bytes);
  void memory_write(uint32_t address, uint32_t value, int bytes);
  void note(access_kind kind, uint32_t address, uint32_t value, uint8_t bytes);

  std::vector<uint8_t> m_memory;
  std::map<uint32_t, std::vector<reply>> m_io_script;
  std::map<uint32_t, std::vector<reply>> m_read_script;
};

}  // namespace v60_test
