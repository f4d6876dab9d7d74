// The low-level coprocessor's life: construction on the program image, the
// machine reset, running the core until it waits for input, statistics and
// state capture.

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "base/log/log.h"
#include "board/xgu/xgu.h"

namespace xgu {

lle::lle(std::span<const uint8_t> program, const std::vector<uint8_t>& tables,
         const std::vector<uint8_t>& data)
    : tables_(tables), data_(data) {
  // Bytes past the 2048 words are ignored, and a shorter image leaves the remaining words zero.
  const size_t bytes = std::min(program.size(), program_words * 4);
  for (size_t n = 0; n < bytes; ++n) {
    // The first byte lands in the low bits: 78 56 34 12 becomes 0x12345678. The OR relies on
    // program_ram starting out zeroed.
    program_ram[n / 4] |= uint32_t{program[n]} << (8 * (n % 4));
  }
  // The core reaches its memories through this pointer, so the object must stay at one address
  // while the core runs.
  core.bus = this;
  core.reset();
}

bool lle::create(std::unique_ptr<lle>& installed, std::span<const uint8_t> program,
                 const std::vector<uint8_t>& tables, const std::vector<uint8_t>& data) {
  // 8192 bytes fill all 2048 words, so a coprocessor made here never runs on a partly filled
  // program RAM.
  if (program.size() <= 8191) return false;
  installed = std::make_unique<lle>(program, tables, data);
  return true;
}

void lle::reset() {
  core.reset();
  fifo_in.clear();
  fifo_out.clear();
  counts = {};
  ports.fill(0);
  // Filling keeps the vector's size, which restorable compares and the bus's address mask depends
  // on.
  std::fill(shared_ram.begin(), shared_ram.end(), 0);
}

// At least one slice runs even if the core was already blocked on entry, since the flag is tested
// only after a slice.
bool lle::run_until_blocked(uint64_t& cycle_total) {
  for (int slice = 0; slice < run_slices; ++slice) {
    const int32_t used = core.run(slice_cycles);
    // A negative count would wrap to a huge unsigned value, so it adds nothing instead.
    cycle_total += static_cast<uint64_t>(std::max(used, 0));
    // data_read raises this flag when the program reads an empty FIFO-in.
    if (core.blocked) return true;
  }
  log_once({"xgu", "still running"}, "xgu: still running after 6.4M cycles (pc %03x)\n", core.pc);
  counts.still_running += 1;
  return false;
}

void lle::push_fifo_in(uint32_t word) {
  fifo_in.push_back(word);
  counts.fifo_in_pushes += 1;
  // Measured after the push, so the new word counts; pops never lower it.
  counts.largest_fifo_in_depth = std::max<uint64_t>(counts.largest_fifo_in_depth, fifo_in.size());
}

std::shared_ptr<lle::state> lle::capture() const {
  auto saved = std::make_shared<state>();
  core.save_state(saved->registers);
  saved->bank_a = bank_a;
  saved->bank_b = bank_b;
  saved->shared_ram = shared_ram;
  saved->ports = ports;
  saved->fifo_in.assign(fifo_in.begin(), fifo_in.end());
  saved->fifo_out.assign(fifo_out.begin(), fifo_out.end());
  saved->counts = counts;
  return saved;
}

bool lle::restorable(const lle* coprocessor, const state* saved) {
  if ((coprocessor == nullptr) != (saved == nullptr)) return false;
  if (coprocessor == nullptr) return true;
  // The other memories are fixed-size arrays, so only this vector's length can differ.
  if (saved->shared_ram.size() != coprocessor->shared_ram.size()) {
    log_event("xgu", "xgu state: invalid shared RAM size %zu\n", saved->shared_ram.size());
    return false;
  }
  return true;
}

bool lle::restore(lle* coprocessor, const state* saved) {
  // Checked before the first assignment, so a refused state leaves the coprocessor untouched.
  if (!restorable(coprocessor, saved)) return false;
  if (coprocessor == nullptr) return true;
  coprocessor->core.load_state(saved->registers);
  coprocessor->bank_a = saved->bank_a;
  coprocessor->bank_b = saved->bank_b;
  coprocessor->shared_ram = saved->shared_ram;
  coprocessor->ports = saved->ports;
  coprocessor->fifo_in.assign(saved->fifo_in.begin(), saved->fifo_in.end());
  coprocessor->fifo_out.assign(saved->fifo_out.begin(), saved->fifo_out.end());
  coprocessor->counts = saved->counts;
  return true;
}

lle::statistics_record lle::statistics(const lle* coprocessor) {
  statistics_record record;
  if (coprocessor == nullptr) return record;
  const counters& c = coprocessor->counts;
  record.fifo_in_pushes = c.fifo_in_pushes;
  record.fifo_in_pops = c.fifo_in_pops;
  record.fifo_out_pushes = c.fifo_out_pushes;
  record.fifo_out_pops = c.fifo_out_pops;
  record.core_starved_reads = c.core_starved_reads;
  record.cpu_starved_reads = c.cpu_starved_reads;
  record.still_running = c.still_running;
  // Depths are taken from the queues at this moment, while the peaks come from the counters.
  record.fifo_in_depth = coprocessor->fifo_in.size();
  record.fifo_out_depth = coprocessor->fifo_out.size();
  record.largest_fifo_in_depth = c.largest_fifo_in_depth;
  record.largest_fifo_out_depth = c.largest_fifo_out_depth;
  record.pc = coprocessor->core.pc;
  record.blocked = coprocessor->core.blocked;
  return record;
}

}  // namespace xgu
