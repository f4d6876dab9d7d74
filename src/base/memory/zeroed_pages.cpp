#include "base/memory/zeroed_pages.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <new>
#include <utility>

#include "base/util/sanitizers.h"

#if defined(KX_ADDRESS_SANITIZER)
#include <sanitizer/asan_interface.h>
#endif

namespace {

constexpr size_t huge_page_bytes = size_t{2} << 20;

size_t page_bytes() {
  static const size_t bytes = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  return bytes;
}

}  // namespace

zeroed_pages::zeroed_pages(size_t bytes) {
  if (bytes == 0) return;
  const size_t page = page_bytes();
  if (bytes > SIZE_MAX - 3 * page) throw std::bad_alloc();
  const size_t body = (bytes + page - 1) / page * page;
  mapped_ = body + 2 * page;
  // The guard pages are reserved, never committed.
  void* mapping =
      mmap(nullptr, mapped_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (mapping == MAP_FAILED) throw std::bad_alloc();
  mapping_ = mapping;
  std::byte* first_page = static_cast<std::byte*>(mapping) + page;
  if (mprotect(first_page, body, PROT_READ | PROT_WRITE) != 0) {
    release();
    throw std::bad_alloc();
  }
#ifdef KX_ADDRESS_SANITIZER
  // The address sanitizer's marks for memory that lay here before (a thread's
  // stack, say) are not cleared when it is unmapped: a fresh block would be
  // reported as that memory's redzones. Its marks are cleared here.
  __asan_unpoison_memory_region(first_page, body);
#endif
  // Only a hint: without transparent huge pages the block keeps small ones.
  if (body >= huge_page_bytes) madvise(first_page, body, MADV_HUGEPAGE);
  // The block's end meets the upper guard page; its start stays aligned to
  // anything the size is a multiple of, up to a page.
  data_ = first_page + (body - bytes);
  size_ = bytes;
}

zeroed_pages::~zeroed_pages() {
  release();
}

zeroed_pages::zeroed_pages(zeroed_pages&& other) noexcept
    : mapping_(std::exchange(other.mapping_, nullptr)),
      mapped_(std::exchange(other.mapped_, 0)),
      data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)) {}

zeroed_pages& zeroed_pages::operator=(zeroed_pages&& other) noexcept {
  if (this != &other) {
    release();
    mapping_ = std::exchange(other.mapping_, nullptr);
    mapped_ = std::exchange(other.mapped_, 0);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

void zeroed_pages::release() {
  if (mapping_ != nullptr) munmap(mapping_, mapped_);
  mapping_ = nullptr;
  mapped_ = 0;
  data_ = nullptr;
  size_ = 0;
}
