// An include of a library on the same floor that the target does not link.
#include "chips/chip/chip.h"

int planted_other() {
  return chip();
}
