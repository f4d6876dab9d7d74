// Large zeroed blocks taken straight from the system.
//
//   zeroed_pages.cpp   zeroed_pages: a block of zeroed memory, committed page
//                      by page as it is first written, between two
//                      inaccessible pages so that a run past either end faults
//   (here)             zeroed_array: an array of plain records in such a block
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <span>
#include <type_traits>
#include <utility>

// A block of `bytes` zeroed bytes in pages of its own. Nothing is written
// when the block is made: the system commits a page when it is first
// written, so an idle store costs no memory and making one costs no time
// (a heap block of this size is filled and, under AddressSanitizer, has its
// whole shadow written when it is made and again when it is freed). A block
// of two megabytes or more is offered huge pages. The block ends at the
// first byte of its upper guard page. Moving leaves the source empty.
class zeroed_pages {
 public:
  zeroed_pages() = default;
  explicit zeroed_pages(size_t bytes);
  ~zeroed_pages();
  zeroed_pages(zeroed_pages&& other) noexcept;
  zeroed_pages& operator=(zeroed_pages&& other) noexcept;
  zeroed_pages(const zeroed_pages&) = delete;
  zeroed_pages& operator=(const zeroed_pages&) = delete;

  std::byte* data() const { return data_; }
  size_t size() const { return size_; }
  std::span<std::byte> bytes() const { return {data_, size_}; }

 private:
  void release();

  void* mapping_ = nullptr;  // the whole mapping, guard pages included
  size_t mapped_ = 0;
  std::byte* data_ = nullptr;
  size_t size_ = 0;
};

// An array of `count` plain records, all bytes zero, in a block of its own:
// a large store (a RAM, a preallocated pool) that is mostly never written
// costs neither memory nor time to make. Empty until given a size.
template <typename T>
class zeroed_array {
  static_assert(std::is_trivially_copyable_v<T> && alignof(T) <= alignof(std::max_align_t));

 public:
  zeroed_array() = default;
  explicit zeroed_array(size_t count) : pages_(bytes_for(count)), count_(count) {}
  zeroed_array(zeroed_array&& other) noexcept
      : pages_(std::move(other.pages_)), count_(std::exchange(other.count_, 0)) {}
  zeroed_array& operator=(zeroed_array&& other) noexcept {
    pages_ = std::move(other.pages_);
    count_ = std::exchange(other.count_, 0);
    return *this;
  }

  // The records are created by the zero bytes the system gives.
  T* data() const { return reinterpret_cast<T*>(pages_.data()); }
  size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  T* begin() const { return data(); }
  T* end() const { return data() + count_; }
  T& operator[](size_t index) const { return data()[index]; }

 private:
  static size_t bytes_for(size_t count) {
    if (count > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
    return count * sizeof(T);
  }

  zeroed_pages pages_;
  size_t count_ = 0;
};
