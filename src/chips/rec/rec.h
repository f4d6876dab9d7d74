// The V60 recompiler: the game's V60 functions as native x86-64 functions,
// run on a coroutine of their own with the interpreter behind them.
//
// Map of this folder:
//   rec.h              this header: the runtime, the code map, the builder
//   context_switch.S   rec_switch_context and rec_context_start (System V AMD64)
//   callee_saved.inc   (internal) the callee-saved registers' push and pop
//   coroutine.cpp      the coroutine stack and fresh frames (make_context)
//   sanitizer.h        (internal) AddressSanitizer's notes on stack switches
//   runtime.cpp        runtimes, the current runtime of a thread, running,
//                      yielding, the coroutine's entry, the dispatcher and
//                      its interpreter fall-back
//   code_map.cpp       rec::hints::load and the code-map and listing writers
//   analysis.h/.cpp    (internal) the two-walk analysis into functions
//   native.cpp         rec::build_native: code generation with asmjit, the
//                      call-outs of generated code, RAM code compiled on demand
//
// All state of a running machine belongs to its runtime; the one "current"
// runtime is per thread and switched explicitly, so cabinets on different
// threads never share it. Generated code reaches the CPU through its argument
// and the budget through the CPU's live cycle counter, both in callee-saved
// registers, never through a fixed address.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/switches/switch_record.h"
#include "chips/v60/v60.h"

namespace rec {

// --- runtime.cpp -----------------------------------------------------------

// A native function: runs the V60 function whose entry is the CPU's PC until
// that function returns (or leaves its own code).
using native_function = void (*)(v60_state* cpu);

// One row of the sorted entry table: a V60 entry PC and its native function.
struct entry {
  uint32_t pc;
  native_function code;
};

class native_program;  // native.cpp: owns generated code

// The coroutine's stack: 256 MB mapped on demand with an inaccessible guard
// page below it, so that an overflow faults at once.
class coroutine_stack {
 public:
  static constexpr size_t size = 268435456;
  coroutine_stack() = default;
  ~coroutine_stack();
  coroutine_stack(const coroutine_stack&) = delete;
  coroutine_stack& operator=(const coroutine_stack&) = delete;
  bool mapped() const { return m_mapping != nullptr; }
  // Maps it, all zeros: a stack mapped before loses what earlier runs wrote
  // (aborts when the host has no memory).
  void map();
  void release();  // unmaps it
  unsigned char* bottom() const { return m_bottom; }

 private:
  void* m_mapping = nullptr;
  size_t m_mapping_size = 0;
  unsigned char* m_bottom = nullptr;
};

// One native-execution context per machine.
struct runtime {
  v60_cpu* cpu = nullptr;  // attached CPU
  // The runtime's cycle budget. The attached CPU's m_live_cycles points here
  // whether or not the runtime is current, so every charge lands on the
  // machine's own counter.
  int32_t budget = 0;
  void* scheduler_sp = nullptr;  // the host's context while the coroutine runs
  void* coroutine_sp = nullptr;  // the coroutine's context while the host runs
  coroutine_stack stack;
  std::string runtime_entries_path;  // where missed entries are noted
  // From the machine's switches at attach time.
  bool native_ops = true;        // false: generated code calls a handler for every instruction
  bool log_leaves = false;       // each (function, target) jump out logged once
  bool log_interpreted = false;  // each missed entry logged as it is noted
  std::set<uint32_t> noted_pcs;  // already in the entries file
  std::set<std::pair<uint32_t, uint32_t>> logged_leaves;  // (entry, target) reported
  const entry* entries = nullptr;
  uint64_t entry_count = 0;
  std::shared_ptr<native_program> program;
  // Programs replaced while the coroutine was suspended in their code; kept
  // until the next fresh frame, so that the suspended code never runs freed.
  std::vector<std::shared_ptr<native_program>> retired_programs;
  std::function<bool(uint32_t pc)> ram_code_hook;
  // The coroutine stopped for good when the CPU halted; the next run after
  // the halt is cleared starts a fresh frame.
  bool parked = false;
  uint64_t miss_count = 0;
  uint32_t first_missed_pc = 0xffffffff;
  // Bounds of the host stack the coroutine returns to (for AddressSanitizer).
  const void* host_stack_bottom = nullptr;
  size_t host_stack_size = 0;
};

struct runtime_deleter {
  void operator()(runtime* r) const;
};
using runtime_handle = std::unique_ptr<runtime, runtime_deleter>;

// The thread's built-in runtime (the single-cabinet host's).
runtime& default_runtime();
// The thread's current runtime; the thread's default runtime until another is made current.
runtime& current_runtime();
v60_cpu* current_cpu();  // the current runtime's CPU, or null
uint32_t* current_pc();  // its PC register, or null
int32_t& budget();       // the current runtime's budget

void make_runtime(runtime_handle& out);  // a fresh runtime
void destroy_runtime(runtime* r);        // the default runtime becomes current if r was
void make_current(runtime& r);
void select_runtime(const runtime_handle& handle);

// Attaching (always to the current runtime): points the CPU's live counter at
// the runtime's budget, clears budget and misses, lays out a fresh frame, and
// takes the machine's recompiler switches.
void attach_cpu(v60_cpu* cpu, const std::string& game_id, const chip_switches& switches = {});
void attach_cpu_to_runtime(const runtime_handle& handle, v60_cpu* cpu, const std::string& game_id,
                           const chip_switches& switches = {});
void detach_cpu(v60_cpu* cpu);

// Running: adds the budget and runs the coroutine until it yields. A halted
// CPU runs nothing; once its halt is cleared, a run starts a fresh frame.
void run_runtime(const runtime_handle& handle, int32_t budget);
void run_current(int32_t budget);
void restart_runtime(const runtime_handle& handle);  // a fresh frame
void restart_current();
void install_native(const entry* table, uint64_t count, std::shared_ptr<native_program> program,
                    std::function<bool(uint32_t)> ram_code_hook);

// Called from generated code and from the interpreter fall-back.
void dispatch(uint32_t pc);
void yield();
void log_leave(uint32_t function_entry, uint32_t target);
// Code that cannot go on halts the CPU with the message and stops the
// coroutine, which never resumes there (nothing that owns memory may be live
// in the caller's frames).
[[noreturn]] void halt_machine(const char* message);
[[noreturn]] void fail_undecodable(uint32_t pc);
[[noreturn]] void fail_length_mismatch(uint32_t pc, uint32_t length, uint32_t expected);

// The current runtime's misses: dispatches that found no native function.
uint64_t miss_count();
uint32_t first_missed_pc();  // 0xffffffff: none
void clear_misses();

// The coroutine's entry: forever dispatch the CPU's PC.
void coroutine_main(void* runtime_pointer);

// --- coroutine.cpp ---------------------------------------------------------

// Lays out a fresh frame at the top of the stack memory that starts
// entry(argument) on the first switch into it, and stores its stack pointer.
void make_context(void*& out, void* stack, size_t size, void (*entry)(void*), void* argument);

}  // namespace rec

extern "C" {
// Saves the callee-saved registers, MXCSR and the x87 control word on the
// current stack, stores the stack pointer in *save, loads it from *load and
// resumes that context.
void rec_switch_context(void** save, void* const* load);
// The return address of a fresh frame: calls R12 with R13 as its argument.
void rec_context_start();
}

namespace rec {

// --- code_map.cpp ----------------------------------------------------------

struct ram_range {
  uint32_t start;
  uint32_t end;  // exclusive
  bool operator==(const ram_range&) const = default;
};

// A loaded code map.
struct hints {
  std::set<uint32_t> entries;
  std::map<uint32_t, std::set<uint32_t>> edges;  // indirect source -> targets
  std::set<uint32_t> profiled_pcs;
  std::vector<ram_range> ram_ranges;  // file order, no exact duplicates

  // Adds a code map file's records; false when it cannot be opened or a
  // "ram" line is invalid.
  bool load(const std::string& path);
};

enum class flow_kind : uint8_t { normal, branch, jump, call, ret, bad };
const char* flow_kind_name(flow_kind kind);

struct instruction {
  uint32_t pc = 0;
  uint32_t length = 0;
  uint8_t opcode = 0;
  flow_kind kind = flow_kind::normal;
  std::string text;
  std::vector<uint32_t> targets;         // direct targets
  std::vector<uint32_t> hinted_targets;  // the code map's edges (branches and jumps)
};

struct function {
  uint32_t entry = 0;
  std::vector<uint32_t> instructions;  // entry first, then ascending
};

struct analysis {
  std::map<uint32_t, instruction> instructions;
  std::vector<function> functions;  // ascending entry
  std::map<uint32_t, std::set<uint32_t>> edges;
  std::vector<ram_range> ram_ranges;
};

// Writers: through "<path>.tmp", renamed over the path; false on any failure.
bool write_code_map(const analysis& result, const std::string& path);
bool write_listing(const analysis& result, const std::string& path);

// --- native.cpp ------------------------------------------------------------

struct native_overlay_stats {
  uint64_t ram_functions_compiled = 0;
  uint64_t ram_functions_reused = 0;
  uint64_t failed_byte_checks = 0;
};

struct native_stats {
  uint64_t functions = 0;
  uint64_t instructions = 0;
  uint64_t native_op_instructions = 0;
  uint64_t code_bytes = 0;
  double build_time_ms = 0;
  std::shared_ptr<native_overlay_stats> overlay;  // only with RAM ranges
};

// Compiles every function the analysis of image + code map finds and installs
// the code into the current runtime, whose CPU must be attached. False (the
// runtime unchanged) on invalid RAM ranges or code that could not be made.
// `writable`: the machine's RAM areas that guest code may write code into;
// every RAM range of the code map must lie within one of them.
bool build_native(const std::vector<unsigned char>& image, const hints& code_map,
                  const std::vector<ram_range>& writable, native_stats* stats);

}  // namespace rec
