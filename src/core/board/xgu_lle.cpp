/*
 * Makes no coprocessor: create returns null, reads give all ones, writes and reset do nothing.
 */
#include "core/board/xgu_lle.h"

std::unique_ptr<karvex::xgu_lle> karvex::xgu_lle::create(karvex&) {
  return nullptr;
}

uint16_t karvex::xgu_lle::read_port(uint32_t) {
  return 0xffff;
}

void karvex::xgu_lle::write_port(uint32_t, uint16_t, uint16_t) {}

void karvex::xgu_lle::reset() {}
