// The coroutine's stack and its fresh frames.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/log/log.h"
#include "chips/rec/rec.h"
#include "chips/rec/sanitizer.h"

namespace rec {

coroutine_stack::~coroutine_stack() {
  release();
}

void coroutine_stack::map() {
  // A stack mapped before is handed back all zeros by dropping its pages: the
  // next touch of each gives a zero page, and only the pages earlier runs
  // touched cost anything.
  if (m_mapping && madvise(m_bottom, size, MADV_DONTNEED) == 0) return;
  release();
  size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  // Pages are committed only as the coroutine touches them, so the stack
  // costs what it uses.
  m_mapping_size = size + page;
  m_mapping = mmap(nullptr, m_mapping_size, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (m_mapping == MAP_FAILED || mprotect(m_mapping, page, PROT_NONE) != 0) {
    log_event("rec", "rec: cannot map the coroutine stack\n");
    std::abort();
  }
  m_bottom = static_cast<unsigned char*>(m_mapping) + page;
}

void coroutine_stack::release() {
  if (!m_mapping) return;
  munmap(m_mapping, m_mapping_size);
  m_mapping = nullptr;
  m_mapping_size = 0;
  m_bottom = nullptr;
}

// Frame words from the saved stack pointer upwards (context_switch.S).
namespace {
constexpr size_t frame_words = 8;
constexpr size_t slot_control = 0, slot_r12 = 4, slot_r13 = 3, slot_return = 7;
}  // namespace

void make_context(void*& out, void* stack, size_t size, void (*entry)(void*), void* argument) {
  // Frames abandoned by a restart may leave poisoned shadow behind.
  sanitizer::unpoison(stack, size);
  uintptr_t top = (reinterpret_cast<uintptr_t>(stack) + size) & ~uintptr_t{15};
  auto* frame = reinterpret_cast<uint64_t*>(top) - frame_words;
  std::memset(frame, 0, frame_words * sizeof(uint64_t));
  // MXCSR 0x1F80 (all exceptions masked, round to nearest), x87 control word
  // 0x037F (the same for the x87, 64-bit precision).
  frame[slot_control] = 0x1f80 | (uint64_t{0x037f} << 32);
  frame[slot_r13] = reinterpret_cast<uint64_t>(argument);
  frame[slot_r12] = reinterpret_cast<uint64_t>(entry);
  frame[slot_return] = reinterpret_cast<uint64_t>(&rec_context_start);
  out = frame;
}

}  // namespace rec
