// Fuzz harness: disassembles every offset of the input as V60 code. The first
// four bytes give the address of the code (so targets and fetches wrap), the
// rest is the code; bytes past its end read as 0. Any broken rule aborts.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "chips/v60/disasm_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const std::uint32_t base = static_cast<std::uint32_t>(data[0]) | std::uint32_t{data[1]} << 8 |
                             std::uint32_t{data[2]} << 16 | std::uint32_t{data[3]} << 24;
  const std::span<const std::uint8_t> code(data + 4, size - 4);
  for (std::size_t offset = 0; offset < code.size(); ++offset) {
    const std::uint32_t pc = base + static_cast<std::uint32_t>(offset);
    const auto first = v60_disasm_test::disassemble_at(code.subspan(offset), pc);
    const std::string problem = v60_disasm_test::check_disassembly(first);
    const auto again = v60_disasm_test::disassemble_at(code.subspan(offset), pc);
    if (!problem.empty() || again.text != first.text || again.result != first.result) {
      std::fprintf(stderr, "v60 disasm at %08x: %s\n", pc,
                   problem.empty() ? "differs when repeated" : problem.c_str());
      std::abort();
    }
  }
  return 0;
}
