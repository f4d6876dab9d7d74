/*
 * Builds a V60 over flat memory and drives it along the path chosen at construction. The
 * constructor points the CPU's pages into the bus's memory; load() then fills that memory and the
 * image alike, and start() sets the PC, attaches a runtime where the path has one and builds
 * native code from the image. Programs must therefore be loaded before start(). After that, run()
 * spends a cycle budget, and observe() takes a snapshot and empties the bus log, so the accesses
 * in it are those since the previous one.
 */
#include "rec_machine.h"
#include "machine/address_map.h"

#include <algorithm>
#include <sstream>

#include "chips/v60/disasm.h"

namespace rec_test {

const char* path_name(path how) {
  switch (how) {
    case path::interpreter:
      return "interpreter";
    case path::runtime_only:
      return "runtime, interpreting";
    case path::native:
      return "native";
    case path::native_no_ops:
      return "native without inline forms";
  }
  return "?";
}

// The disassembler prints a byte it does not know as text starting with "$", and the first such
// byte from 1 up is taken. A result of 0 means that it knew them all.
uint8_t unknown_opcode() {
  v60_disassembler disassembler;
  for (int b = 1; b < 256; ++b) {
    std::ostringstream text;
    disassembler.disassemble(text, 0, [b](uint32_t a) { return a == 0 ? uint8_t(b) : uint8_t(0); });
    if (text.str().starts_with("$")) return static_cast<uint8_t>(b);
  }
  return 0;
}

void rom_bus::write8(uint32_t address, uint8_t value) {
  // A write that only touches the area is dropped whole. With ROM from 0x1000 to 0x2000, four
  // bytes at 0xffe end at 0x1002 and are lost, the two below the ROM included. The default bounds
  // of 0 match no address.
  if (!in_rom(address, 1)) test_bus::write8(address, value);
}
void rom_bus::write16(uint32_t address, uint16_t value) {
  if (!in_rom(address, 2)) test_bus::write16(address, value);
}
void rom_bus::write32(uint32_t address, uint32_t value) {
  if (!in_rom(address, 4)) test_bus::write32(address, value);
}

machine::machine(path how_) : how(how_), image(image_size, 0) {
  cpu.reset();
  bus.stall_flag = &cpu.m_input_stall;
  for (uint32_t page = 0; page < v60_page_count; ++page) {
    pages[page] = bus.memory() + page * v60_page_bytes;
  }
  cpu.m_fetch_pages = pages.data();
  cpu.m_program_space.read_pages = pages.data();
  cpu.m_irq_ack = [this] {
    interrupt_pcs.push_back(cpu.m_reg[v60_reg::pc]);
    return 0;
  };
}

uint8_t machine::device_byte(void* machine_pointer, uint32_t address) {
  machine& m = *static_cast<machine*>(machine_pointer);
  // Stops at the lowest value, as going below it would overflow a signed integer.
  if (*m.cpu.m_live_cycles > INT32_MIN) *m.cpu.m_live_cycles -= 1;
  const v60_device_page& device = m.device_pages[(address >> 16) & 0xff];
  // Offsets below the start wrap to huge values, so the one comparison with source_count rejects
  // both sides: 0xff - 0x100 gives 0xffffffff.
  const uint32_t offset = (address & 0xffff) - device.source_start;
  if (device.byte_sources && offset < device.source_count && device.byte_sources[offset]) {
    return *device.byte_sources[offset];
  }
  return static_cast<uint8_t>(m.bus.peek(address, 1) ^ 0x0f);
}

// Indices 3, 10, 17 and so on stay null, which are page offsets 0x103, 0x10a and 0x111. All pages
// share the one device_sources array, so a second call would also redirect the page given first.
void machine::give_device_sources(uint32_t page) {
  for (uint32_t i = 0; i < device_sources.size(); ++i) {
    device_sources[i] = i % 7 == 3 ? nullptr : bus.memory() + (page << 16) + 0x100 + i;
  }
  device_pages[page].byte_sources = device_sources.data();
  device_pages[page].source_start = 0x100;
  device_pages[page].source_count = static_cast<uint32_t>(device_sources.size());
}

machine::~machine() {
  if (runtime) rec::select_runtime(runtime);
  if (runtime) rec::detach_cpu(&cpu);
}

void machine::load(const v60_test::assembler& program) {
  load(program.origin(), program.bytes());
}

void machine::load(uint32_t address, const std::vector<uint8_t>& bytes) {
  bus.load(address, bytes);
  std::copy(bytes.begin(), bytes.end(), image.begin() + address);
}

std::vector<rec::ram_range> board_code_areas() {
  // The board's `last` addresses are inclusive and the ranges' ends exclusive, hence the added
  // one.
  return {{board_map::nvram.first, board_map::nvram.last + 1},
          {board_map::work_ram.first, board_map::work_ram.last + 1}};
}

bool machine::start(uint32_t pc, const rec::hints& code_map) {
  cpu.m_reg[v60_reg::pc] = pc;
  if (how == path::interpreter) return true;
  rec::make_runtime(runtime);
  chip_switches attached = switches;
  // The path decides this switch, so a value a test put into `switches` is overridden; the other
  // switches pass through.
  attached.no_native_ops = how == path::native_no_ops;
  rec::attach_cpu_to_runtime(runtime, &cpu, "rec_test", attached);
  if (how == path::runtime_only) return true;
  return rec::build_native(image, code_map, board_code_areas(), &stats);
}

void machine::run(int32_t budget) {
  if (how == path::interpreter) {
    cpu.run(budget);
  } else {
    rec::run_runtime(runtime, budget);
  }
}

observation machine::observe() {
  observation o{};
  std::copy(std::begin(cpu.m_reg), std::end(cpu.m_reg), o.reg);
  o.flags[0] = cpu.m_cy;
  o.flags[1] = cpu.m_ov;
  o.flags[2] = cpu.m_s;
  o.flags[3] = cpu.m_z;
  o.irq_line = cpu.m_irq_line;
  o.prev_pc = cpu.m_prev_pc;
  o.cycles = *cpu.m_live_cycles;
  for (const v60_test::access& a : bus.log) {
    // Reads are left out because direct pages serve many of them without the bus.
    if (a.kind != v60_test::access_kind::read) o.accesses.push_back(a);
  }
  bus.log.clear();
  o.interrupt_pcs = interrupt_pcs;
  return o;
}

}  // namespace rec_test
