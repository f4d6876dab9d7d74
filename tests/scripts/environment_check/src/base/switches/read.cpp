/*
 * Looks up the variable n in the process environment; an unset name gives null.
 */
#include <cstdlib>
const char* read(const char* n) {
  return std::getenv(n);
}
