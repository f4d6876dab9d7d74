// Runtimes, the current runtime of a thread, running and yielding, and the
// dispatcher with the interpreter as its fall-back.
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "base/log/log.h"
#include "chips/rec/rec.h"
#include "chips/rec/sanitizer.h"

namespace rec {

namespace {

thread_local runtime* current = nullptr;

// The host's side of a switch into the coroutine and back.
void switch_to_coroutine(runtime& r) {
  void* fake_stack = nullptr;
  sanitizer::start_switch(&fake_stack, r.stack.bottom(), coroutine_stack::size);
  rec_switch_context(&r.scheduler_sp, &r.coroutine_sp);
  sanitizer::finish_switch(fake_stack, nullptr, nullptr);
}

// The coroutine's side: suspends until the host runs this runtime again.
void switch_to_host(runtime& r) {
  void* fake_stack = nullptr;
  sanitizer::start_switch(&fake_stack, r.host_stack_bottom, r.host_stack_size);
  rec_switch_context(&r.coroutine_sp, &r.scheduler_sp);
  sanitizer::finish_switch(fake_stack, &r.host_stack_bottom, &r.host_stack_size);
}

void fresh_frame(runtime& r) {
  r.parked = false;
  r.retired_programs.clear();
  make_context(r.coroutine_sp, r.stack.bottom(), coroutine_stack::size, &coroutine_main, &r);
}

// The coroutine's end when its CPU halts: back to the host for good. The
// frames below are abandoned; run_current starts a fresh one.
[[noreturn]] void park(runtime& r) {
  r.parked = true;
  for (;;) switch_to_host(r);
}

[[noreturn]] void park_halted_cpu(v60_cpu&) {
  park(current_runtime());
}

void point_at_own_cycles(v60_cpu* cpu) {
  if (cpu) cpu->m_live_cycles = &cpu->m_cycles;
}

// Opcodes whose handler sets PC (length 0) to enter a function or an exception,
// and those that return from one.
bool is_call_opcode(uint8_t opcode) {
  switch (opcode) {
    case 0x48:  // bsr
    case 0x49:  // call
    case 0xc9:  // brkv
    case 0xe8:  // jsr
    case 0xe9:
    case 0xf8:  // trap
    case 0xf9:
      return true;
    default:
      return false;
  }
}

bool is_return_opcode(uint8_t opcode) {
  switch (opcode) {
    case 0xca:  // rsr
    case 0xe2:  // ret
    case 0xe3:
    case 0xea:  // retiu
    case 0xeb:
    case 0xfa:  // retis
    case 0xfb:
      return true;
    default:
      return false;
  }
}

void note_miss(runtime& r, uint32_t pc) {
  if (r.miss_count == 0) r.first_missed_pc = pc;
  r.miss_count += 1;
  if (!r.noted_pcs.insert(pc).second) return;
  if (std::FILE* file = std::fopen(r.runtime_entries_path.c_str(), "a")) {
    std::fprintf(file, "entry %06x\n", pc);
    std::fclose(file);
  }
  if (r.log_interpreted) {
    log_event("rec", "rec: interpreting %06x (not recompiled yet; noted for the next build)\n",
                 pc);
  }
}

// Runs V60 code in the interpreter until the function entered at PC returns.
void interpret_function(v60_cpu& cpu) {
  uint32_t& pc = cpu.m_reg[v60_reg::pc];
  int32_t& left = *cpu.m_live_cycles;
  int depth = 0;
  for (;;) {
    cpu.m_prev_pc = pc;
    uint8_t opcode = cpu.m_opcode_bus->read8(pc);
    uint32_t length = (cpu.*v60_cpu::opcode_table[opcode])();
    pc += length;
    left -= 8;
    if (left <= 0 || cpu.m_irq_line) yield();
    if (length != 0) continue;
    if (is_call_opcode(opcode)) {
      depth += 1;
    } else if (is_return_opcode(opcode)) {
      if (depth == 0) return;
      depth -= 1;
    }
  }
}

}  // namespace

void runtime_deleter::operator()(runtime* r) const {
  destroy_runtime(r);
}

runtime& default_runtime() {
  thread_local runtime built_in;
  return built_in;
}

runtime& current_runtime() {
  if (!current) current = &default_runtime();
  return *current;
}

v60_cpu* current_cpu() {
  return current_runtime().cpu;
}

uint32_t* current_pc() {
  v60_cpu* cpu = current_cpu();
  return cpu ? &cpu->m_reg[v60_reg::pc] : nullptr;
}

int32_t& budget() {
  return current_runtime().budget;
}

void make_runtime(runtime_handle& out) {
  out.reset(new runtime);
}

void destroy_runtime(runtime* r) {
  if (!r) return;
  point_at_own_cycles(r->cpu);
  if (&current_runtime() == r) current = &default_runtime();
  r->cpu = nullptr;
  if (r != &default_runtime()) {
    delete r;
    return;
  }
  // The built-in runtime lives on with the thread; it is only emptied.
  r->ram_code_hook = nullptr;
  r->program.reset();
  r->retired_programs.clear();
  r->entries = nullptr;
  r->entry_count = 0;
  r->noted_pcs.clear();
  r->logged_leaves.clear();
  r->runtime_entries_path.clear();
  r->stack.release();
  r->coroutine_sp = nullptr;
  r->budget = 0;
}

void make_current(runtime& r) {
  current = &r;
}

void select_runtime(const runtime_handle& handle) {
  make_current(*handle);
}

void attach_cpu(v60_cpu* cpu, const std::string& game_id, const chip_switches& switches) {
  runtime& r = current_runtime();
  r.runtime_entries_path = !switches.rec_entries_file.empty()
                               ? switches.rec_entries_file
                               : "build/cov/" + game_id + "/runtime_entries" + ".txt";
  r.native_ops = !switches.no_native_ops;
  r.log_leaves = switches.rec_log_leave;
  r.log_interpreted = switches.rec_verbose;
  if (r.cpu && r.cpu != cpu) point_at_own_cycles(r.cpu);
  r.cpu = cpu;
  cpu->m_live_cycles = &r.budget;
  r.budget = 0;
  clear_misses();
  r.stack.map();
  fresh_frame(r);
}

void attach_cpu_to_runtime(const runtime_handle& handle, v60_cpu* cpu, const std::string& game_id,
                           const chip_switches& switches) {
  select_runtime(handle);
  attach_cpu(cpu, game_id, switches);
}

void detach_cpu(v60_cpu* cpu) {
  point_at_own_cycles(cpu);
  runtime& r = current_runtime();
  r.stack.release();
  r.coroutine_sp = nullptr;
  r.cpu = nullptr;
}

void run_runtime(const runtime_handle& handle, int32_t budget) {
  select_runtime(handle);
  run_current(budget);
}

void run_current(int32_t budget) {
  runtime& r = current_runtime();
  if (!r.cpu || !r.coroutine_sp) {
    log_event("rec", "rec: run without an attached CPU\n");
    std::abort();
  }
  if (r.cpu->halted()) return;
  if (r.parked) fresh_frame(r);
  r.budget += budget;
  r.cpu->m_halt_exit = &park_halted_cpu;
  switch_to_coroutine(r);
  r.cpu->m_halt_exit = nullptr;
}

void restart_runtime(const runtime_handle& handle) {
  select_runtime(handle);
  restart_current();
}

void restart_current() {
  runtime& r = current_runtime();
  if (r.cpu && r.stack.mapped()) fresh_frame(r);
}

void install_native(const entry* table, uint64_t count, std::shared_ptr<native_program> program,
                    std::function<bool(uint32_t)> ram_code_hook) {
  runtime& r = current_runtime();
  r.entries = table;
  r.entry_count = count;
  if (r.program) r.retired_programs.push_back(std::move(r.program));
  r.program = std::move(program);
  r.ram_code_hook = std::move(ram_code_hook);
}

void coroutine_main(void* runtime_pointer) {
  runtime& r = *static_cast<runtime*>(runtime_pointer);
  sanitizer::finish_switch(nullptr, &r.host_stack_bottom, &r.host_stack_size);
  v60_cpu& cpu = *r.cpu;
  // A run whose budget is spent before the first instruction, or with an
  // interrupt waiting, goes through the same check as after an instruction.
  if (r.budget <= 0 || cpu.m_irq_line) yield();
  for (;;) dispatch(cpu.m_reg[v60_reg::pc]);
}

void yield() {
  runtime& r = current_runtime();
  v60_cpu& cpu = *r.cpu;
  // Interrupts entered whose handlers have not started yet. As in the
  // interpreter's run loop, the IRQ line is looked at before the budget, also
  // when a run begins; a handler starts once there is budget for it.
  int pending = 0;
  for (;;) {
    if (cpu.m_irq_line) {
      cpu.m_interrupt_taken = 0;
      cpu.try_interrupt();
      if (cpu.m_interrupt_taken) pending += 1;
    }
    if (r.budget > 0) break;
    cpu.m_interrupt_taken = 0;
    switch_to_host(r);
    // An exception the host entered meanwhile (a non-maskable interrupt).
    if (cpu.m_interrupt_taken) pending += 1;
  }
  // The newest handler runs first and returns into the start of the one before.
  for (; pending > 0; --pending) dispatch(cpu.m_reg[v60_reg::pc]);
}

void dispatch(uint32_t pc) {
  runtime& r = current_runtime();
  const entry* end = r.entries + r.entry_count;
  const entry* found =
      std::lower_bound(r.entries, end, pc, [](const entry& e, uint32_t p) { return e.pc < p; });
  if (found != end && found->pc == pc) return found->code(r.cpu);
  if (r.ram_code_hook && r.ram_code_hook(pc)) return;
  note_miss(r, pc);
  interpret_function(*r.cpu);
}

void log_leave(uint32_t function_entry, uint32_t target) {
  runtime& r = current_runtime();
  if (!r.log_leaves) return;
  if (!r.logged_leaves.insert({function_entry, target}).second) return;
  log_event("rec", "rec: f_%06x jumps out to %06x\n", function_entry, target);
}

void halt_machine(const char* message) {
  runtime& r = current_runtime();
  r.cpu->halt(message);
  park(r);
}

void fail_undecodable(uint32_t pc) {
  char message[64];
  std::snprintf(message, sizeof message, "rec: reached undecodable code at %06x", pc);
  halt_machine(message);
}

void fail_length_mismatch(uint32_t pc, uint32_t length, uint32_t expected) {
  char message[96];
  std::snprintf(message, sizeof message,
                "rec: instruction at %06x had length %u, the recompiler expected %u", pc, length,
                expected);
  halt_machine(message);
}

uint64_t miss_count() {
  return current_runtime().miss_count;
}

uint32_t first_missed_pc() {
  return current_runtime().first_missed_pc;
}

void clear_misses() {
  runtime& r = current_runtime();
  r.miss_count = 0;
  r.first_missed_pc = 0xffffffff;
}

}  // namespace rec
