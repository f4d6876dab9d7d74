// Code handed to the disassembler is outside input: any bytes, for any CPU
// type number, must give texts and lengths without a read outside the
// buffer. Input: byte 0 picks the CPU type (0-11, so refused types come too),
// bytes 1-4 the address of the first byte, the rest is the code, walked
// instruction by instruction to its exact end.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "chips/m68k/disasm.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  const uint32_t cpu_type = data[0] % 12;
  const uint32_t pc =
      (static_cast<uint32_t>(data[1]) << 24) | (data[2] << 16) | (data[3] << 8) | data[4];
  // A copy of the exact size, so that the sanitizers see any read past it.
  const std::vector<uint8_t> code(data + 5, data + size);
  const uint8_t* end = code.data() + code.size();
  char out[m68k_dasm_text_size];
  for (size_t offset = 0; offset < code.size();) {
    const uint32_t length = m68k_dasm_bytes(out, pc + static_cast<uint32_t>(offset),
                                            code.data() + offset, end, cpu_type);
    if (length == 0) break;  // a refused type, or a lone last byte
    if (length % 2 != 0 || length > 22 || length > code.size() - offset ||
        strnlen(out, sizeof out) == sizeof out) {
      abort();
    }
    const uint32_t opcode = (code[offset] << 8) | code[offset + 1];
    if (m68k_dasm_valid(opcode, cpu_type) > 1) abort();
    offset += length;
  }
  return 0;
}
