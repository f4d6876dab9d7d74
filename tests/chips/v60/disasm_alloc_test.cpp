// The disassembler formats on the stack and writes straight to the stream:
// disassembling allocates nothing of its own.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <ostream>
#include <random>
#include <streambuf>

#include "chips/v60/disasm.h"

namespace {
thread_local std::size_t allocations = 0;
}  // namespace

void* operator new(std::size_t size) {
  ++allocations;
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}

namespace {

// A stream buffer over a fixed array that starts again when full, so that
// writing to it never allocates.
class fixed_buffer : public std::streambuf {
 public:
  fixed_buffer() { setp(data_.data(), data_.data() + data_.size()); }

 protected:
  int_type overflow(int_type ch) override {
    setp(data_.data(), data_.data() + data_.size());
    if (!traits_type::eq_int_type(ch, traits_type::eof())) sputc(traits_type::to_char_type(ch));
    return traits_type::not_eof(ch);
  }

 private:
  std::array<char, 4096> data_{};
};

TEST(V60DisasmAlloc, DisassemblingAllocatesNothing) {
  fixed_buffer buffer;
  std::ostream out(&buffer);
  std::array<std::uint8_t, 32> bytes{};
  std::uint32_t base = 0;
  const util::disasm_interface::byte_reader read = [&](std::uint32_t address) {
    return bytes[(address - base) & 31];
  };
  const v60_disassembler disassembler;
  std::mt19937 random(1);
  const std::size_t before = allocations;
  for (unsigned first = 0; first < 256; ++first) {
    for (int round = 0; round < 64; ++round) {
      for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
      bytes[0] = static_cast<std::uint8_t>(first);
      disassembler.disassemble(out, base, read);
    }
  }
  EXPECT_EQ(allocations, before);
}

}  // namespace
