/*
 * Gives the constant 2, which app() adds to the result of chip().
 */
#include "chips/other/other.h"

int other() {
  return 2;
}
