#include <cstdlib>
// getenv in a comment is fine
const char* home() {
  return std::getenv("HOME");
}
