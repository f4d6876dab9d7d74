// A V60 on the flat test bus, run one of four ways: by the interpreter's run
// loop, by a runtime that interprets everything, by native code, and by
// native code without the inline forms. Differential tests run the same
// program all four ways in scanline-sized slices and compare after each.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "chips/rec/rec.h"
#include "chips/v60/v60.h"
#include "v60_encoder.h"
#include "v60_test_bus.h"

namespace rec_test {

// The board's RAMs that guest code may write code into (NVRAM and work RAM),
// as build_native takes them.
std::vector<rec::ram_range> board_code_areas();

enum class path { interpreter, runtime_only, native, native_no_ops };
inline constexpr path all_paths[] = {path::interpreter, path::runtime_only, path::native,
                                     path::native_no_ops};
const char* path_name(path how);

// Everything about a machine that the four paths must agree on.
struct observation {
  uint32_t reg[68];
  bool flags[4];
  uint8_t irq_line;
  uint32_t prev_pc;
  int32_t cycles;
  std::vector<v60_test::access> accesses;  // writes and I/O, not reads
  std::vector<uint32_t> interrupt_pcs;     // PC at each acknowledge
};

// The test bus with a read-only area, as the board's ROM is: writes there
// are dropped (and not logged), so that code the analysis read stays as it was.
class rom_bus : public v60_test::test_bus {
 public:
  void write8(uint32_t address, uint8_t value) override;
  void write16(uint32_t address, uint16_t value) override;
  void write32(uint32_t address, uint32_t value) override;
  uint32_t rom_start = 0, rom_end = 0;

 private:
  bool in_rom(uint32_t address, uint32_t bytes) const {
    return address < rom_end && address + bytes > rom_start;
  }
};

class machine {
 public:
  static constexpr uint32_t image_size = 0x1000000;

  explicit machine(path how);
  ~machine();
  machine(const machine&) = delete;
  machine& operator=(const machine&) = delete;

  // Lays the program into memory and into the image the builder analyses.
  void load(const v60_test::assembler& program);
  void load(uint32_t address, const std::vector<uint8_t>& bytes);
  // Attaches and, on the native paths, builds; false when the build failed.
  bool start(uint32_t pc, const rec::hints& code_map = {});
  void run(int32_t budget);
  observation observe();

  path how;
  rom_bus bus;
  v60_cpu cpu{bus};
  rec::runtime_handle runtime;
  rec::native_stats stats;
  // The recompiler's switches the runtime takes at attach (start).
  chip_switches switches;
  std::vector<unsigned char> image;
  std::vector<uint32_t> interrupt_pcs;
  // Every path fetches and reads through direct pages over the bus's memory,
  // as on the board, so that the decoded-instruction records and the inline
  // memory forms take part (writes and I/O still go to the bus and its log).
  // A test may clear entries: those pages are then reached on the bus.
  std::array<const uint8_t*, v60_page_count> pages{};
  // Pages a test lets the CPU write directly (none unless it names them and
  // points m_program_space.write_pages here).
  std::array<uint8_t*, v60_page_count> write_pages{};
  // Device pages a test gives (none unless it fills entries and points
  // m_program_space.device_pages here); `device_byte` is one to give.
  std::array<v60_device_page, v60_page_count> device_pages{};
  // A device page's byte read over the bus's memory: the byte there with its
  // low four bits inverted, one cycle charged as the board's window does, so
  // that a read that went to the bus instead (or the reverse) shows in the
  // registers and the cycle count.
  static uint8_t device_byte(void* machine, uint32_t address);
  // Byte sources for part of a device page given with `device_byte`: the
  // page's offsets from 0x100 for 0x400 bytes, every seventh without one.
  // A sourced byte reads as the bus's memory there, uninverted, with the
  // same charge.
  void give_device_sources(uint32_t page);
  std::array<const uint8_t*, 0x400> device_sources{};
};

// One machine per path, laid out alike by `setup(machine&)` and started at pc.
class machine_set {
 public:
  template <typename Setup>
  machine_set(uint32_t pc, const rec::hints& code_map, Setup setup) {
    for (path how : all_paths) {
      m_machines.push_back(std::make_unique<machine>(how));
      machine& m = *m_machines.back();
      setup(m);
      if (!m.start(pc, code_map)) {
        ADD_FAILURE() << path_name(how) << ": the build failed";
        started = false;
      }
      pointers.push_back(&m);
    }
  }
  machine& operator[](size_t i) { return *m_machines[i]; }

  std::vector<machine*> pointers;
  bool started = true;

 private:
  std::vector<std::unique_ptr<machine>> m_machines;
};

// A first instruction byte that the disassembler does not know.
uint8_t unknown_opcode();

// Runs the machines slice by slice; before each slice `between(slice, m)`
// may change them alike (raise an interrupt, write memory). Fails the test at
// the first slice after which a machine differs from the first one.
template <typename Between>
void run_alike(std::vector<machine*> machines, int slices, int32_t budget, Between between) {
  for (int slice = 0; slice < slices; ++slice) {
    for (machine* m : machines) {
      between(slice, *m);
      m->run(budget);
    }
    observation first = machines[0]->observe();
    for (size_t i = 1; i < machines.size(); ++i) {
      observation other = machines[i]->observe();
      const char* name = path_name(machines[i]->how);
      for (int r = 0; r < 68; ++r) {
        ASSERT_EQ(other.reg[r], first.reg[r]) << name << " register " << r << " slice " << slice;
      }
      for (int f = 0; f < 4; ++f)
        ASSERT_EQ(other.flags[f], first.flags[f]) << name << " flag " << f;
      ASSERT_EQ(other.irq_line, first.irq_line) << name << " slice " << slice;
      ASSERT_EQ(other.prev_pc, first.prev_pc) << name << " slice " << slice;
      ASSERT_EQ(other.cycles, first.cycles) << name << " slice " << slice;
      ASSERT_EQ(other.accesses, first.accesses) << name << " slice " << slice;
      ASSERT_EQ(other.interrupt_pcs, first.interrupt_pcs) << name << " slice " << slice;
    }
  }
}

}  // namespace rec_test
