// The direct pages against the bus. Fixed-seed random instruction streams run
// on two CPUs: one with every access on the flat test bus, one on a bus that
// gives the CPU pages with gaps between them (fetch and read, read only, fetch
// only, write only, all three, none), the code and the data laid across the
// page ends. After every instruction the two agree on the snapshot and on
// memory, and the paged CPU's bus saw exactly the accesses its pages could not
// serve: where no page is given, across a page end, fetches at or above 16 MB
// and the whole I/O space, in the order the other CPU made them.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <random>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "chips/v60/v60.h"
#include "v60_encoder.h"
#include "v60_random_operand.h"
#include "v60_test_bus.h"

namespace v60_test {
namespace v60_direct_pages_test {

enum page_use : uint8_t { fetch_use = 1, read_use = 2, write_use = 4 };

struct page_grant {
  uint32_t page;
  uint8_t uses;
};

// Pages 0, 3, 7 and 0x0b to 0xfe are not given.
constexpr page_grant grants[] = {
    {0x01, fetch_use | read_use},
    {0x02, fetch_use | read_use},
    {0x04, fetch_use | read_use | write_use},
    {0x05, write_use},
    {0x06, fetch_use | read_use | write_use},
    {0x08, write_use},
    {0x09, read_use},
    {0x0a, fetch_use},
    {0xff, fetch_use | read_use | write_use},
};

// The page ends code and data are laid across; 0x1000000 is where the 24-bit
// space wraps (and where fetches leave it).
constexpr uint32_t page_ends[] = {0x010000, 0x020000, 0x030000, 0x040000, 0x050000,
                                  0x060000, 0x070000, 0x080000, 0x090000, 0x0a0000,
                                  0x0b0000, 0xff0000, 0x1000000};

enum class kind : uint8_t { fetch, read, write, io_read, io_write };

struct bus_access {
  kind what;
  uint32_t address;
  uint32_t value;
  uint8_t size;
  bool operator==(const bus_access&) const = default;
};

std::ostream& operator<<(std::ostream& out, const bus_access& a) {
  static const char* const names[] = {"fetch", "read", "write", "io_read", "io_write"};
  return out << names[static_cast<int>(a.what)] << std::hex << " " << a.address << "=" << a.value
             << "/" << std::dec << int{a.size};
}

// 16 MB in 256 blocks of 64 KB, each its own allocation so that an access past
// a page's end is one the sanitizer reports; some blocks are given to the CPU
// as pages. Every access that reaches the bus is logged as on the test bus.
class gapped_page_bus : public v60_bus {
 public:
  gapped_page_bus() {
    for (auto& block : m_blocks) block = std::make_unique<uint8_t[]>(v60_page_bytes);
    for (const page_grant& grant : grants) {
      uint8_t* block = m_blocks[grant.page].get();
      if (grant.uses & fetch_use) fetch_pages[grant.page] = block;
      if (grant.uses & read_use) read_pages[grant.page] = block;
      if (grant.uses & write_use) write_pages[grant.page] = block;
    }
  }

  void give_pages(v60_cpu& cpu) {
    cpu.m_fetch_pages = fetch_pages.data();
    cpu.m_program_space.read_pages = read_pages.data();
    cpu.m_program_space.write_pages = write_pages.data();
  }

  uint8_t read8(uint32_t address) override { return static_cast<uint8_t>(logged_read(address, 1)); }
  uint16_t read16(uint32_t address) override {
    return static_cast<uint16_t>(logged_read(address, 2));
  }
  uint32_t read32(uint32_t address) override { return logged_read(address, 4); }
  void write8(uint32_t address, uint8_t value) override { logged_write(address, value, 1); }
  void write16(uint32_t address, uint16_t value) override { logged_write(address, value, 2); }
  void write32(uint32_t address, uint32_t value) override { logged_write(address, value, 4); }
  // The I/O space reads as all ones, as on the test bus.
  uint8_t io_read8(uint32_t port) override { return io_read(port, 1); }
  uint16_t io_read16(uint32_t port) override { return io_read(port, 2); }
  uint32_t io_read32(uint32_t port) override { return io_read(port, 4); }
  void io_write8(uint32_t port, uint8_t value) override { io_write(port, value, 1); }
  void io_write16(uint32_t port, uint16_t value) override { io_write(port, value, 2); }
  void io_write32(uint32_t port, uint32_t value) override { io_write(port, value, 4); }

  uint8_t& byte(uint32_t address) { return m_blocks[(address >> 16) & 0xff][address & 0xffff]; }
  std::span<const uint8_t> block(uint32_t page) const {
    return {m_blocks[page].get(), v60_page_bytes};
  }

  // Whether the pages could not serve the access, so that it must be on the bus.
  bool bus_must_serve(const bus_access& a) const {
    const uint32_t page = (a.address >> 16) & 0xff;
    const bool crosses = (a.address & 0xffff) + a.size > v60_page_bytes;
    switch (a.what) {
      case kind::fetch:
        return a.address >= v60_page_count * v60_page_bytes || !fetch_pages[page] || crosses;
      case kind::read:
        return !read_pages[page] || crosses;
      case kind::write:
        return !write_pages[page] || crosses;
      default:
        return true;
    }
  }

  std::array<const uint8_t*, v60_page_count> fetch_pages{};
  std::array<const uint8_t*, v60_page_count> read_pages{};
  std::array<uint8_t*, v60_page_count> write_pages{};
  std::vector<access> log;

 private:
  // Addresses wrap at 16 MB, as in the test bus's memory (fetches come unmasked).
  uint32_t logged_read(uint32_t address, uint8_t size) {
    uint32_t value = 0;
    for (uint32_t i = 0; i < size; ++i) value |= uint32_t{byte(address + i)} << (8 * i);
    log.push_back({access_kind::read, address, value, size});
    return value;
  }
  void logged_write(uint32_t address, uint32_t value, uint8_t size) {
    for (uint32_t i = 0; i < size; ++i) byte(address + i) = static_cast<uint8_t>(value >> (8 * i));
    log.push_back({access_kind::write, address, value, size});
  }
  uint32_t io_read(uint32_t port, uint8_t size) {
    const uint32_t value = size == 4 ? 0xffffffff : (1u << (8 * size)) - 1;
    log.push_back({access_kind::io_read, port, value, size});
    return value;
  }
  void io_write(uint32_t port, uint32_t value, uint8_t size) {
    log.push_back({access_kind::io_write, port, value, size});
  }

  std::array<std::unique_ptr<uint8_t[]>, v60_page_count> m_blocks;
};

// The instruction-stream side of a bus: forwards to it and notes which of its
// log entries were fetches.
template <typename Bus>
class opcode_tap : public v60_bus {
 public:
  explicit opcode_tap(Bus& bus) : m_bus(bus) {}
  uint8_t read8(uint32_t address) override {
    note();
    return m_bus.read8(address);
  }
  uint16_t read16(uint32_t address) override {
    note();
    return m_bus.read16(address);
  }
  uint32_t read32(uint32_t address) override {
    note();
    return m_bus.read32(address);
  }
  void write8(uint32_t address, uint8_t) override {
    ADD_FAILURE() << "a write on the opcode bus at " << std::hex << address;
  }

  // The bus's log, its fetches told from its data reads; empties both.
  std::vector<bus_access> take_traffic() {
    std::vector<bus_access> traffic;
    size_t next_fetch = 0;
    for (size_t i = 0; i < m_bus.log.size(); ++i) {
      const access& a = m_bus.log[i];
      kind what = a.kind == access_kind::write      ? kind::write
                  : a.kind == access_kind::io_read  ? kind::io_read
                  : a.kind == access_kind::io_write ? kind::io_write
                                                    : kind::read;
      if (next_fetch < m_fetches.size() && m_fetches[next_fetch] == i) {
        what = kind::fetch;
        ++next_fetch;
      }
      traffic.push_back({what, a.address, a.value, a.size});
    }
    m_bus.log.clear();
    m_fetches.clear();
    return traffic;
  }

 private:
  void note() { m_fetches.push_back(m_bus.log.size()); }
  Bus& m_bus;
  std::vector<size_t> m_fetches;  // indices into the bus's log
};

// What happened on the way to memory, counted over the whole stream, so that the
// stream is known to have reached every kind of access.
struct coverage {
  int instructions = 0;
  int direct[3] = {};  // fetches, reads, writes served by a page
  int across_page_end = 0;
  int no_page = 0;
  int fetch_above_16mb = 0;
  int io = 0;
};

uint32_t near_page_end(std::mt19937& rng) {
  const uint32_t end = page_ends[rng() % std::size(page_ends)];
  return (end + rng() % 24 - 12) & 0xffffff;
}

// Register and pointer values: mostly addresses near a page end, some inside
// a page, some small (index registers), some anything.
uint32_t random_value(std::mt19937& rng) {
  switch (rng() % 10) {
    case 0:
    case 1:
      return (page_ends[rng() % std::size(page_ends)] - v60_page_bytes + (rng() & 0xffff)) &
             0xffffff;
    case 2:
      return rng() % 16;
    case 3:
      return rng();
    default:
      return near_page_end(rng);
  }
}

enum operand_place : uint8_t {
  registers_allowed = 1,
  immediates_allowed = 2,
  steps_allowed = 4,  // autoincrement and autodecrement
  doubleword = 8,     // a register place names two registers
};

// A random general operand; its addresses land near the page ends through the
// registers, the pointers in memory and the direct and PC-relative targets.
operand random_operand(std::mt19937& rng, uint8_t place) {
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  const int r = (place & doubleword) ? pick(29) : pick(32);
  const int x = pick(32);
  const int32_t d = pick(4) ? pick(32) - 16 : static_cast<int32_t>(rng()) >> pick(32);
  const uint32_t target = near_page_end(rng);
  const operand_fields fields{r, x, d, target, target};
  for (;;) {
    const int mode = pick(random_operand_modes);
    if (mode == register_mode && !(place & registers_allowed)) continue;
    if ((mode == autoincrement_mode || mode == autodecrement_mode) && !(place & steps_allowed)) {
      continue;
    }
    if (mode >= memory_and_register_modes && !(place & immediates_allowed)) continue;
    return random_mode_operand(mode, fields, rng);
  }
}

// How an instruction's operands are made.
enum class shape : uint8_t {
  source_destination,  // read operand, operand written (or read again)
  doubleword_pair,     // the second operand is two registers or two words
  source,              // one operand, read
  destination,         // one operand, written
  address,             // one operand, an address (jumps)
  call,                // two addresses
  decimal,             // operand, operand, pattern byte
  extract,             // bit address, length, destination
  insert,              // source, bit address, length
  bit_string,          // bit address, length, bit address
  bit_search,          // bit address, length, destination
  string,              // address, length, address, length
  search,              // address, length, character
  branch,              // to a target near a page end
  loop,                // counted branch on R0 to a target near a page end
  none,
};

struct candidate {
  const char* mnemonic;
  shape kind;
  bool transfers;  // may leave the stream: only last in a sequence
};

constexpr uint8_t source_place = registers_allowed | immediates_allowed | steps_allowed;
constexpr uint8_t destination_place = registers_allowed | steps_allowed;
constexpr uint8_t address_place = steps_allowed;
constexpr uint8_t bit_address_place = 0;

constexpr candidate candidates[] = {
    {"add.b", shape::source_destination, false},
    {"add.w", shape::source_destination, false},
    {"addc.h", shape::source_destination, false},
    {"sub.w", shape::source_destination, false},
    {"cmp.h", shape::source_destination, false},
    {"mul.w", shape::source_destination, false},
    {"divu.h", shape::source_destination, false},
    {"rem.w", shape::source_destination, false},
    {"mulx", shape::doubleword_pair, false},
    {"divux", shape::doubleword_pair, false},
    {"and.w", shape::source_destination, false},
    {"xor.b", shape::source_destination, false},
    {"not.h", shape::source_destination, false},
    {"neg.w", shape::source_destination, false},
    {"shl.w", shape::source_destination, false},
    {"sha.h", shape::source_destination, false},
    {"rot.b", shape::source_destination, false},
    {"rotc.w", shape::source_destination, false},
    {"test1", shape::source_destination, false},
    {"set1", shape::source_destination, false},
    {"clr1", shape::source_destination, false},
    {"not1", shape::source_destination, false},
    {"mov.b", shape::source_destination, false},
    {"mov.h", shape::source_destination, false},
    {"mov.w", shape::source_destination, false},
    {"mov.d", shape::doubleword_pair, false},
    {"movea.w", shape::source_destination, false},
    {"movs.bw", shape::source_destination, false},
    {"movz.hw", shape::source_destination, false},
    {"movt.wh", shape::source_destination, false},
    {"rvbyt", shape::source_destination, false},
    {"xch.w", shape::source_destination, false},
    {"setf", shape::source_destination, false},
    {"chkaw", shape::source_destination, false},
    {"in.b", shape::source_destination, false},
    {"in.w", shape::source_destination, false},
    {"out.h", shape::source_destination, false},
    {"inc.b", shape::destination, false},
    {"dec.w", shape::destination, false},
    {"tasi", shape::destination, false},
    {"pop", shape::destination, false},
    {"test.h", shape::source, false},
    {"push", shape::source, false},
    {"pushm", shape::source, false},
    {"popm", shape::source, false},
    {"prepare", shape::source, false},
    {"dispose", shape::none, false},
    {"addf.s", shape::source_destination, false},
    {"mulf.s", shape::source_destination, false},
    {"divf.s", shape::source_destination, false},
    {"cmpf.s", shape::source_destination, false},
    {"movf.s", shape::source_destination, false},
    {"sclf.s", shape::source_destination, false},
    {"cvt.ws", shape::source_destination, false},
    {"cvt.sw", shape::source_destination, false},
    {"adddc", shape::decimal, false},
    {"cvtd.pz", shape::decimal, false},
    {"extbfz", shape::extract, false},
    {"extbfs", shape::extract, false},
    {"insbfr", shape::insert, false},
    {"insbfl", shape::insert, false},
    {"movbsu", shape::bit_string, false},
    {"movbsd", shape::bit_string, false},
    {"sch1bsu", shape::bit_search, false},
    {"cmpc.b", shape::string, false},
    {"movcu.b", shape::string, false},
    {"movcu.h", shape::string, false},
    {"movcfd.h", shape::string, false},
    {"movcs.b", shape::string, false},
    {"schcu.b", shape::search, false},
    {"skpcd.h", shape::search, false},
    {"br", shape::branch, true},
    {"bsr", shape::branch, true},
    {"bne", shape::branch, true},
    {"dbne", shape::loop, true},
    {"jmp", shape::address, true},
    {"jsr", shape::address, true},
    {"call", shape::call, true},
    {"ret", shape::source, true},
    {"rsr", shape::none, true},
    {"trap", shape::source, true},
    {"brkv", shape::none, true},
};

void add_random_instruction(std::mt19937& rng, assembler& program, const candidate& c) {
  auto operand_in = [&](uint8_t place) { return random_operand(rng, place); };
  auto length = [&](uint32_t below) { return imm(rng() % below); };
  switch (c.kind) {
    case shape::source_destination:
      program.op(c.mnemonic, {operand_in(source_place), operand_in(destination_place)});
      break;
    case shape::doubleword_pair:
      program.op(c.mnemonic, {operand_in(registers_allowed | steps_allowed | doubleword),
                              operand_in(destination_place | doubleword)});
      break;
    case shape::source:
      program.op(c.mnemonic, {operand_in(source_place)});
      break;
    case shape::destination:
      program.op(c.mnemonic, {operand_in(destination_place)});
      break;
    case shape::address:
      program.op(c.mnemonic, {operand_in(address_place)});
      break;
    case shape::call:
      program.op(c.mnemonic, {operand_in(address_place), operand_in(address_place)});
      break;
    case shape::decimal:
      program.op(c.mnemonic,
                 {operand_in(destination_place), operand_in(destination_place), length(128)});
      break;
    case shape::extract:
    case shape::bit_search:
      program.op(c.mnemonic,
                 {operand_in(bit_address_place), length(33), operand_in(destination_place)});
      break;
    case shape::insert:
      program.op(c.mnemonic, {operand_in(source_place), operand_in(bit_address_place), length(33)});
      break;
    case shape::bit_string:
      program.op(c.mnemonic,
                 {operand_in(bit_address_place), length(128), operand_in(bit_address_place)});
      break;
    case shape::string:
      program.op(c.mnemonic,
                 {operand_in(address_place), length(40), operand_in(address_place), length(40)});
      break;
    case shape::search:
      program.op(c.mnemonic, {operand_in(address_place), length(40), operand_in(source_place)});
      break;
    case shape::branch:
      program.branch(c.mnemonic, near_page_end(rng));
      break;
    case shape::loop:
      program.loop(c.mnemonic, 0, near_page_end(rng));
      break;
    case shape::none:
      program.op(c.mnemonic);
      break;
  }
}

class v60_direct_pages_stream : public ::testing::Test {
 protected:
  v60_direct_pages_stream() {
    reference_cpu.m_opcode_bus = &reference_tap;
    paged_cpu.m_opcode_bus = &paged_tap;
    paged.give_pages(paged_cpu);
    for (uint32_t page = 0; page < v60_page_count; ++page) {
      if (paged.write_pages[page]) mirrors[page].resize(v60_page_bytes);
    }
  }

  // Bytes laid down behind both CPUs' backs, in both memories alike.
  void lay_down(uint32_t address, std::span<const uint8_t> bytes) {
    reference.load(address, bytes);
    for (size_t i = 0; i < bytes.size(); ++i) {
      const uint32_t a = (address + static_cast<uint32_t>(i)) & 0xffffff;
      paged.byte(a) = bytes[i];
      if (!mirrors[a >> 16].empty()) mirrors[a >> 16][a & 0xffff] = bytes[i];
    }
  }

  // Random data with pointers to the page ends among it, in the pages around
  // the ends.
  void fill_memory(std::mt19937& rng) {
    std::vector<uint8_t> page(v60_page_bytes);
    for (uint32_t end : page_ends) {
      for (uint32_t base : {end - v60_page_bytes, end}) {
        for (uint32_t i = 0; i < v60_page_bytes; i += 4) {
          const uint32_t word = rng() % 4 ? static_cast<uint32_t>(rng()) : near_page_end(rng);
          std::memcpy(&page[i], &word, 4);
        }
        lay_down(base & 0xffffff, page);
      }
    }
  }

  void random_state(std::mt19937& rng, uint32_t pc) {
    v60_cpu& cpu = reference_cpu;
    for (int n = 0; n < 31; ++n) cpu.m_reg[n] = random_value(rng);
    for (int n : {v60_reg::sp, v60_reg::isp, v60_reg::l0sp, v60_reg::l0sp + 1, v60_reg::l0sp + 2,
                  v60_reg::l0sp + 3}) {
      cpu.m_reg[n] = near_page_end(rng);
    }
    cpu.m_reg[v60_reg::pc] = pc;
    cpu.m_reg[v60_reg::psw] = 0x10000000;
    cpu.m_reg[v60_reg::sbr] = (near_page_end(rng) - 0x1000) & 0xfff000;
    cpu.m_reg[v60_reg::tkcw] = rng() & 7;
    cpu.m_cy = rng() & 1;
    cpu.m_ov = rng() & 1;
    cpu.m_s = rng() & 1;
    cpu.m_z = rng() & 1;
    v60_cpu::snapshot state;
    cpu.save_snapshot(state);
    paged_cpu.load_snapshot(state);
  }

  void count(const bus_access& a) {
    if (a.what == kind::io_read || a.what == kind::io_write) {
      ++seen.io;
    } else if (!paged.bus_must_serve(a)) {
      ++seen.direct[static_cast<int>(a.what)];
    } else if (a.what == kind::fetch && a.address >= v60_page_count * v60_page_bytes) {
      ++seen.fetch_above_16mb;
    } else if ((a.address & 0xffff) + a.size > v60_page_bytes) {
      ++seen.across_page_end;
    } else {
      ++seen.no_page;
    }
  }

  // The two CPUs after one instruction each; the text of what differs.
  std::string differences() {
    std::ostringstream out;
    v60_cpu::snapshot expected, actual;
    reference_cpu.save_snapshot(expected);
    paged_cpu.save_snapshot(actual);
    if (std::memcmp(&expected, &actual, sizeof expected) != 0) {
      for (int n = 0; n < 68; ++n) {
        if (expected.reg[n] != actual.reg[n]) {
          out << "register " << n << ": " << std::hex << expected.reg[n] << " on the bus, "
              << actual.reg[n] << " with pages\n"
              << std::dec;
        }
      }
      out << "snapshots differ\n";
    }

    const std::vector<bus_access> traffic = reference_tap.take_traffic();
    const std::vector<bus_access> paged_traffic = paged_tap.take_traffic();
    std::vector<bus_access> must;
    for (const bus_access& a : traffic) {
      count(a);
      if (paged.bus_must_serve(a)) must.push_back(a);
    }
    for (const bus_access& a : paged_traffic) {
      if (!paged.bus_must_serve(a)) out << "on the bus though a page serves it: " << a << "\n";
    }
    if (must != paged_traffic) {
      out << "bus traffic differs; expected:\n";
      for (const bus_access& a : must) out << "  " << a << "\n";
      out << "with pages:\n";
      for (const bus_access& a : paged_traffic) out << "  " << a << "\n";
    }

    // Memory: what either bus saw written, and the whole of every page the CPU
    // may write directly (its mirror follows the reference's writes).
    const std::vector<bus_access>* const logs[] = {&traffic, &paged_traffic};
    for (const std::vector<bus_access>* writes : logs) {
      for (const bus_access& a : *writes) {
        if (a.what != kind::write) continue;
        for (uint32_t i = 0; i < a.size; ++i) {
          const uint32_t at = (a.address + i) & 0xffffff;
          const uint8_t value = static_cast<uint8_t>(reference.peek(at, 1));
          if (!mirrors[at >> 16].empty()) mirrors[at >> 16][at & 0xffff] = value;
          if (paged.byte(at) != value) {
            out << "memory at " << std::hex << at << ": " << int{value} << " on the bus, "
                << int{paged.byte(at)} << " with pages\n"
                << std::dec;
          }
        }
      }
    }
    for (uint32_t page = 0; page < v60_page_count; ++page) {
      if (mirrors[page].empty()) continue;
      if (std::memcmp(mirrors[page].data(), paged.block(page).data(), v60_page_bytes) != 0) {
        out << "page " << std::hex << page << " differs" << std::dec << "\n";
      }
    }
    return out.str();
  }

  bool code_intact(const assembler& program) const {
    const std::vector<uint8_t>& bytes = program.bytes();
    for (size_t i = 0; i < bytes.size(); ++i) {
      if (reference.peek(program.origin() + static_cast<uint32_t>(i), 1) != bytes[i]) return false;
    }
    return true;
  }

  test_bus reference;
  opcode_tap<test_bus> reference_tap{reference};
  v60_cpu reference_cpu{reference};
  gapped_page_bus paged;
  opcode_tap<gapped_page_bus> paged_tap{paged};
  v60_cpu paged_cpu{paged};
  std::array<std::vector<uint8_t>, v60_page_count> mirrors;  // of the pages given for writes
  coverage seen;
};

TEST_F(v60_direct_pages_stream, AgreesWithTheBusAfterEveryInstruction) {
  std::mt19937 rng(0x60d1);
  fill_memory(rng);
  reference_cpu.reset();
  paged_cpu.reset();
  for (int sequence = 0; sequence < 20000; ++sequence) {
    // A few instructions laid across a page end, the last of them perhaps one
    // that leaves.
    const uint32_t origin = (page_ends[rng() % std::size(page_ends)] - 1 - rng() % 24) & 0xffffff;
    assembler program(origin);
    program.compact_register_form = rng() & 1;
    const int length = 1 + static_cast<int>(rng() % 4);
    for (int i = 0; i < length; ++i) {
      const candidate* c;
      do {
        c = &candidates[rng() % std::size(candidates)];
      } while (c->transfers && i + 1 < length);
      try {
        add_random_instruction(rng, program, *c);
      } catch (const std::invalid_argument&) {
        // e.g. xch without a register operand
      }
    }
    lay_down(origin, program.bytes());
    random_state(rng, origin);

    const std::vector<assembler::line>& lines = program.lines();
    for (size_t i = 0; i < lines.size(); ++i) {
      reference_cpu.run(8);
      paged_cpu.run(8);
      ++seen.instructions;
      const std::string difference = differences();
      ASSERT_TRUE(difference.empty())
          << "after " << lines[i].text << " at " << std::hex << lines[i].address << ":\n"
          << difference << program.listing();
      const uint32_t next = i + 1 < lines.size() ? lines[i + 1].address : program.here();
      // A transfer, or a store into the code still to run, ends the sequence.
      if (reference_cpu.m_reg[v60_reg::pc] != next || !code_intact(program)) break;
    }
  }
  EXPECT_GT(seen.instructions, 40000);
  EXPECT_GT(seen.direct[static_cast<int>(kind::fetch)], 1000);
  EXPECT_GT(seen.direct[static_cast<int>(kind::read)], 1000);
  EXPECT_GT(seen.direct[static_cast<int>(kind::write)], 1000);
  EXPECT_GT(seen.across_page_end, 100);
  EXPECT_GT(seen.no_page, 1000);
  EXPECT_GT(seen.fetch_above_16mb, 10);
  EXPECT_GT(seen.io, 100);
}

// A CPU with fetch pages on the test bus, and host pages each holding
// "mov.w #value, r0" at 0x21000, as the test bus's memory does with its own value.
struct fetch_rig {
  static constexpr uint32_t code = 0x21000;
  static std::vector<uint8_t> program(uint32_t value) {
    assembler move(code);
    move.op("mov.w", {imm(value), reg(0)});
    return move.bytes();
  }
  fetch_rig() {
    bus.load(code, program(0xc));
    for (uint32_t i = 0; i < 2; ++i) {
      std::vector<uint8_t> bytes = program(0xa + i);
      std::memcpy(&blocks[i][code & 0xffff], bytes.data(), bytes.size());
    }
    cpu.reset();
    first_table[2] = second_table[2] = blocks[0].data();
    cpu.m_fetch_pages = first_table.data();
  }
  // Runs the instruction at the address; R0 says whose bytes it was.
  uint32_t run_at(uint32_t pc) {
    bus.log.clear();
    cpu.m_reg[v60_reg::pc] = pc;
    cpu.step();
    return cpu.m_reg[0];
  }

  test_bus bus;
  v60_cpu cpu{bus};
  std::vector<std::vector<uint8_t>> blocks{2, std::vector<uint8_t>(v60_page_bytes)};
  std::array<const uint8_t*, v60_page_count> first_table{}, second_table{};
};

TEST(v60_direct_pages, FetchesFollowTheTableTheOwnerChanged) {
  struct change {
    const char* what;
    void (*make)(fetch_rig&);
    uint32_t value;  // R0 after the next fetch
    bool on_bus;
  };
  const change changes[] = {
      {"an entry replaced, the window cleared",
       [](fetch_rig& rig) {
         rig.first_table[2] = rig.blocks[1].data();
         rig.cpu.m_fetch_window_table = nullptr;
       },
       0xb, false},
      {"an entry emptied, the window cleared",
       [](fetch_rig& rig) {
         rig.first_table[2] = nullptr;
         rig.cpu.m_fetch_window_table = nullptr;
       },
       0xc, true},
      {"another table given",
       [](fetch_rig& rig) {
         rig.second_table[2] = rig.blocks[1].data();
         rig.cpu.m_fetch_pages = rig.second_table.data();
       },
       0xb, false},
      {"the pages taken back", [](fetch_rig& rig) { rig.cpu.m_fetch_pages = nullptr; }, 0xc, true},
  };
  for (const change& c : changes) {
    SCOPED_TRACE(c.what);
    fetch_rig rig;
    ASSERT_EQ(rig.run_at(fetch_rig::code), 0xau);
    EXPECT_TRUE(rig.bus.log.empty());
    c.make(rig);
    EXPECT_EQ(rig.run_at(fetch_rig::code), c.value);
    EXPECT_EQ(rig.bus.log.empty(), !c.on_bus);
  }
}

// The instruction stream's addresses are not masked: at or above 16 MB the
// opcode bus is asked with the whole address, even where the window or the
// table holds a page for the address's low 24 bits.
TEST(v60_direct_pages, FetchesAtOrAbove16MBGoToTheOpcodeBus) {
  for (uint32_t pc : {0x01021000u, 0xff021000u, 0x01000000u + fetch_rig::code}) {
    SCOPED_TRACE(pc);
    fetch_rig rig;
    ASSERT_EQ(rig.run_at(fetch_rig::code), 0xau);
    EXPECT_EQ(rig.run_at(pc), 0xcu);
    ASSERT_FALSE(rig.bus.log.empty());
    EXPECT_EQ(rig.bus.log.front(), (access{access_kind::read, pc, 0x2d, 1}));
    for (const access& a : rig.bus.log) {
      EXPECT_EQ(a.kind, access_kind::read);
      EXPECT_GE(a.address, pc);
    }
    // Back below 16 MB the page serves the fetch again.
    EXPECT_EQ(rig.run_at(fetch_rig::code), 0xau);
    EXPECT_TRUE(rig.bus.log.empty());
  }
}

}  // namespace v60_direct_pages_test
}  // namespace v60_test
