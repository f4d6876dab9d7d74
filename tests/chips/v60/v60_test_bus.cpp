/*
 * Simulates the memory and I/O ports that the CPU under test sees. CPU reads and writes go through
 * common helpers that touch a wrapping byte array and, when logging is on, append an entry to the
 * log. Reads can be overridden by queued replies per address or port, which may also raise a stall
 * flag. Tests set up and inspect memory through peek, poke and load, which bypass both the log and
 * the queues.
 */
#include "v60_test_bus.h"

namespace v60_test {

test_bus::test_bus() : m_memory(size, 0) {}

void test_bus::note(access_kind kind, uint32_t address, uint32_t value, uint8_t bytes) {
  if (logging) log.push_back({kind, address, value, bytes});
}

// Takes the next queued reply for the address, or the fallback when none was queued or the queue
// has run dry. Replies are used up in order, one per access, whatever its width.
uint32_t test_bus::scripted(std::map<uint32_t, std::vector<reply>>& script, uint32_t address,
                            uint32_t fallback) {
  auto it = script.find(address);
  if (it == script.end() || it->second.empty()) return fallback;
  reply r = it->second.front();
  it->second.erase(it->second.begin());
  // The flag belongs to the caller and may be null, in which case a stalling reply only supplies
  // its value.
  if (r.stall && stall_flag) *stall_flag = 1;
  return r.value;
}

uint32_t test_bus::memory_read(uint32_t address, int bytes) {
  uint32_t value = peek(address, bytes);
  // The stored value is the fallback. The lookup uses the wrapped address, while the log keeps the
  // address as the CPU gave it.
  if (!m_read_script.empty()) value = scripted(m_read_script, address & (size - 1), value);
  note(access_kind::read, address, value, static_cast<uint8_t>(bytes));
  return value;
}

void test_bus::memory_write(uint32_t address, uint32_t value, int bytes) {
  poke(address, value, bytes);
  note(access_kind::write, address, value, static_cast<uint8_t>(bytes));
}

// Assembles the value byte by byte, lowest address first, so bytes 34 12 read as 0x1234. Masking
// each address separately lets an access that starts at the last byte continue at address 0; the
// mask needs size to be a power of two.
uint32_t test_bus::peek_wrapping(uint32_t address, int bytes) const {
  uint32_t value = 0;
  for (int i = 0; i < bytes; ++i) {
    value |= static_cast<uint32_t>(m_memory[(address + i) & (size - 1)]) << (8 * i);
  }
  return value;
}

// The inverse of peek_wrapping, with the same byte order and wrapping.
void test_bus::poke(uint32_t address, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) {
    m_memory[(address + i) & (size - 1)] = static_cast<uint8_t>(value >> (8 * i));
  }
}

void test_bus::load(uint32_t address, std::span<const uint8_t> bytes) {
  for (size_t i = 0; i < bytes.size(); ++i) m_memory[(address + i) & (size - 1)] = bytes[i];
}

// Without a log or scripted reads, memory is read straight.
uint8_t test_bus::read8(uint32_t address) {
  // The shortcut is taken only when the slow path would have no side effect: nothing to log and no
  // reply to consume.
  if (!logging && m_read_script.empty()) return m_memory[address & (size - 1)];
  return static_cast<uint8_t>(memory_read(address, 1));
}
uint16_t test_bus::read16(uint32_t address) {
  if (!logging && m_read_script.empty()) return static_cast<uint16_t>(peek(address, 2));
  return static_cast<uint16_t>(memory_read(address, 2));
}
uint32_t test_bus::read32(uint32_t address) {
  if (!logging && m_read_script.empty()) return peek(address, 4);
  return memory_read(address, 4);
}
void test_bus::write8(uint32_t address, uint8_t value) {
  memory_write(address, value, 1);
}
void test_bus::write16(uint32_t address, uint16_t value) {
  memory_write(address, value, 2);
}
void test_bus::write32(uint32_t address, uint32_t value) {
  memory_write(address, value, 4);
}

uint8_t test_bus::io_read8(uint32_t port) {
  // A port without a reply reads as all ones in the width of the access.
  uint8_t value = static_cast<uint8_t>(scripted(m_io_script, port, 0xff));
  note(access_kind::io_read, port, value, 1);
  return value;
}
uint16_t test_bus::io_read16(uint32_t port) {
  uint16_t value = static_cast<uint16_t>(scripted(m_io_script, port, 0xffff));
  note(access_kind::io_read, port, value, 2);
  return value;
}
uint32_t test_bus::io_read32(uint32_t port) {
  uint32_t value = scripted(m_io_script, port, 0xffffffff);
  note(access_kind::io_read, port, value, 4);
  return value;
}
void test_bus::io_write8(uint32_t port, uint8_t value) {
  // Port writes change no state; the log is the only place they can be seen.
  note(access_kind::io_write, port, value, 1);
}
void test_bus::io_write16(uint32_t port, uint16_t value) {
  note(access_kind::io_write, port, value, 2);
}
void test_bus::io_write32(uint32_t port, uint32_t value) {
  note(access_kind::io_write, port, value, 4);
}

void test_bus::script_io(uint32_t port, std::vector<reply> replies) {
  // Replaces whatever was still queued for the port.
  m_io_script[port] = std::move(replies);
}

void test_bus::script_read(uint32_t address, std::vector<reply> replies) {
  // Reads look replies up by wrapped address, so the address given here must already be below size
  // to be found.
  m_read_script[address] = std::move(replies);
}

}  // namespace v60_test
