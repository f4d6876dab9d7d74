/*
 * Defines low() as the constant 1; it takes no input and keeps no state.
 */
#include "core/low/low.h"

#include "core/high/high.h"
#include "host/app/app.h"

int low() {
  return 1;
}
