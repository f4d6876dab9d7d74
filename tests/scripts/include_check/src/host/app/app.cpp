/*
 * Adds the results of chip() and other(), the latter contributing a fixed 2.
 */
#include "host/app/app.h"

#include "chips/chip/chip.h"
#include "chips/other/other.h"

int app() {
  return chip() + other();
}
