/*
 * Returns the result of low() unchanged, reaching its declaration through high.h.
 */
#include "core/high/high.h"

int high() {
  return low();
}
