// Arbitrary bytes as a coprocessor's guest input. The low-level coprocessor
// takes the first 8 KB as its program and the rest as its table image, data
// ROM and FIFO-in words; the high-level functions take the same words as
// Pugnara's command stream. Neither may fault on the host.
#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <vector>

#include "board/xgu/xgu.h"
#include "games/pn/pn_xgu_hle.h"
#include "hle_home.h"

namespace {

uint32_t word_at(const uint8_t* data) {
  return uint32_t{data[0]} | uint32_t{data[1]} << 8 | uint32_t{data[2]} << 16 |
         uint32_t{data[3]} << 24;
}

void run_low_level(std::span<const uint8_t> bytes) {
  const size_t program_bytes = std::min<size_t>(bytes.size(), xgu::lle::program_words * 4);
  const std::span<const uint8_t> rest = bytes.subspan(program_bytes);
  // Short images on purpose: table and data-ROM reads reach past their ends.
  const std::vector<uint8_t> tables(rest.begin(), rest.begin() + std::min<size_t>(rest.size(), 64));
  const std::vector<uint8_t> data(rest.begin(), rest.begin() + std::min<size_t>(rest.size(), 37));
  xgu::lle lle(bytes.first(program_bytes), tables, data);
  for (size_t n = 0; n + 4 <= rest.size(); n += 4) lle.fifo_in.push_back(word_at(rest.data() + n));
  for (int slice = 0; slice < 4 && !lle.core.blocked; ++slice) lle.core.run(20000);
  lle.core.blocked = 0;
  lle.core.run(20000);
  const std::shared_ptr<xgu::lle::state> saved = lle.capture();
  xgu::lle::restore(&lle, saved.get());
}

void run_high_level(std::span<const uint8_t> bytes) {
  xgu_test::hle_home home;
  std::map<int, uint64_t> call_counts, undecoded_calls;
  pn_xgu_hle consumer(home.registers(), call_counts, undecoded_calls);
  xgu::fifo& in = home.in;
  xgu::fifo& out = home.out;
  in.on_push = [&] {
    consumer.run();
    // The main CPU reads answers as they come; keep the host's memory flat.
    if (out.words.size() > 4096) out.words.clear();
  };
  for (size_t n = 0; n + 4 <= bytes.size(); n += 4) {
    uint32_t word = word_at(bytes.data() + n);
    // Bias towards command words that have a function.
    if ((word & 0xc0000000) == 0xc0000000) word &= 0x33ffffff;
    in.push(word);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> bytes(data, size);
  run_low_level(bytes);
  run_high_level(bytes);
  return 0;
}
