// Skipping the sound program's idle loops. At reset the program ROM is
// searched for two kinds of polling loop: an FM status poll
//
//   loop: movea.l #$00d00001,a0 / move.b (a0),d0 / lsr.w #1,d0 / bcc.s (or bcs.s) loop
//
// and a scan of a table in RAM for a set flag bit
//
//   loop: btst #n,(d16,a4) / beq.w next / ...  next: adda.l #stride,a4 / dbf d4,loop
//
// Before each run their first words are flagged in the core's idle table.
// At a flagged instruction the loop is moved on towards the end of the slice
// by what it would have done there anyway: a status poll that came round
// with identical registers and no bus activity (the FM chip only changes
// between slices) by whole periods; a table scan over clear entries by whole
// iterations at the cost learned from two visits.

#include <algorithm>

#include "board/sound_board/kxaudio.h"
#include "chips/m68k/m68k.h"

namespace {

constexpr uint32_t scanned_limit = 0x40000;
constexpr size_t max_loops = 255;
constexpr uint32_t ram_base = 0xf00000;

// The idle table of this thread's core, one byte per word of 0-0x3ffff, and
// the words now flagged in it.
struct idle_table {
  std::vector<uint8_t> flags = std::vector<uint8_t>(scanned_limit / 2, 0);
  std::vector<uint32_t> armed;
};

idle_table& this_thread_table() {
  thread_local idle_table table;
  return table;
}

}  // namespace

void kxaudio::find_idle_loops() {
  idle_loops_.clear();
  const uint32_t size =
      static_cast<uint32_t>(std::min<size_t>(program_.size(), scanned_limit)) & ~1u;
  if (size < 12) return;
  const auto word = [&](uint32_t x) -> uint32_t { return program_[x] << 8 | program_[x + 1]; };
  for (uint32_t i = 0; i + 12 <= size && idle_loops_.size() < max_loops; i += 2) {
    if (word(i) == 0x082c && word(i + 2) <= 7 && word(i + 6) == 0x6700) {
      const int64_t t = static_cast<int64_t>(i) + static_cast<int16_t>(word(i + 8));
      if (t >= 0 && t + 18 <= size) {
        const auto u = static_cast<uint32_t>(t);
        if (word(u + 8) == 0xd9fc && word(u + 14) == 0x51cc &&
            static_cast<int64_t>(u) + 16 + static_cast<int16_t>(word(u + 16)) == i) {
          idle_loop r;
          r.kind = 0;
          r.pc = i;
          r.bit = static_cast<uint8_t>(word(i + 2));
          r.displacement = static_cast<int16_t>(word(i + 4));
          r.stride = word(u + 10) << 16 | word(u + 12);
          idle_loops_.push_back(r);
          continue;
        }
      }
    }
    if (word(i) == 0x207c && word(i + 2) == 0x00d0 && word(i + 4) == 0x0001 &&
        word(i + 6) == 0x1010 && word(i + 8) == 0xe248 && (word(i + 10) & ~0x0100u) == 0x64f4) {
      idle_loop r;
      r.kind = 1;
      r.pc = i;
      idle_loops_.push_back(r);
    }
  }
}

void kxaudio::arm_idle_loops() {
  idle_table& table = this_thread_table();
  for (uint32_t pc : table.armed) table.flags[pc >> 1] = 0;
  table.armed.clear();
  m68k_idle_flags = table.flags.data();
  if (!idle_skip_enabled_) return;
  for (size_t k = 0; k < idle_loops_.size(); ++k) {
    const uint32_t pc = idle_loops_[k].pc;
    table.flags[pc >> 1] = static_cast<uint8_t>(k + 1);
    table.armed.push_back(pc);
  }
}

void kxaudio::skip_idle(uint32_t pc) {
  if (pc >= scanned_limit) return;
  const uint8_t flag = this_thread_table().flags[pc >> 1];
  if (flag == 0 || flag > idle_loops_.size()) return;
  idle_loop& r = idle_loops_[flag - 1u];
  if (r.pc != pc) return;
  const int32_t used = m68k_cycles_used();
  const int32_t left = m68k_cycles_left();
  const bool same_pass = r.run_pass == run_pass_;
  int64_t skip = 0;

  if (r.kind == 1) {
    // D0-D7, A0-A7 and SR, straight from the live record.
    std::array<uint32_t, 17> regs;
    std::copy(std::begin(m68k_cpu.regs), std::end(m68k_cpu.regs), regs.begin());
    regs[16] = m68k_pack_sr();
    const int64_t d = static_cast<int64_t>(used) - r.used;
    if (same_pass && r.bus_activity == bus_activity_ && d > 0 && regs == r.registers && left > 1)
      skip = (left - 1) - ((left - 1) % d);
    r.registers = regs;
  } else {
    uint32_t a4 = m68k_cpu.regs[m68k_reg_a0 + 4];
    uint32_t d4 = m68k_cpu.regs[m68k_reg_d0 + 4];
    const uint32_t count_word = d4 & 0xffff;
    if (r.cycles_per_iteration == 0 && same_pass && r.next_entry_clear && (r.d4 & 0xffff) != 0 &&
        a4 == r.a4 + r.stride && count_word == ((r.d4 - 1) & 0xffff))
      r.cycles_per_iteration = used - r.used;
    const int64_t c = r.cycles_per_iteration;
    if (c > 0) {
      const auto entry_clear = [&](uint64_t n) {
        const uint32_t at = static_cast<uint32_t>(a4 + r.displacement + r.stride * n) & 0xffffff;
        return at >= ram_base && at < ram_base + 0x10000 && ((read8(at) >> r.bit) & 1) == 0;
      };
      uint32_t count = 0;
      while (count < count_word && c * (count + 1) < left && entry_clear(count)) ++count;
      if (count > 0) {
        a4 += r.stride * count;
        d4 = (d4 & 0xffff0000u) | ((count_word - count) & 0xffff);
        m68k_write_register(m68k_reg_a0 + 4, a4);
        m68k_write_register(m68k_reg_d0 + 4, d4);
        skip = c * count;
      }
    }
    r.a4 = a4;
    r.d4 = d4;
    const uint32_t next = static_cast<uint32_t>(a4 + r.displacement) & 0xffffff;
    r.next_entry_clear =
        next >= ram_base && next < ram_base + 0x10000 && ((read8(next) >> r.bit) & 1) == 0;
  }

  if (skip > 0) {
    m68k_adjust_timeslice(static_cast<int32_t>(-skip));
    skipped_this_run_ += skip;
    skipped_total_ += static_cast<uint64_t>(skip);
  }
  r.run_pass = run_pass_;
  r.bus_activity = bus_activity_;
  r.used = used;
}
