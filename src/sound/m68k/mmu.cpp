// Address translation of the paged MMU. The table walk comes with the MMU
// instructions; until they exist nothing sets pmmu_on, so this is never
// reached and addresses map to themselves.
#include "sound/m68k/memory.h"

uint32_t m68k_translate_address(uint32_t address) {
  return address;
}
