// An include that points up: the base floor reaching the chips.
#include "chips/chip/chip.h"

int planted_low() {
  return chip();
}
