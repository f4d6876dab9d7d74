/*
 * Forwards to low(), whose declaration arrives through chip.h, not a direct include.
 */
#include "chips/chip/chip.h"

int chip() {
  return low();
}
