/*
 * Returns a constant and includes only its own folder's header, nothing higher up.
 */
#include "base/low/low.h"

int low() {
  return 1;
}
