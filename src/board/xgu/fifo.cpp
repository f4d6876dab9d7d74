/*
 * A word queue whose empty pop returns 0 and sets an underflow flag it never clears.
 */
#include "board/xgu/xgu.h"

namespace xgu {

void fifo::push(uint32_t word) {
  words.push_back(word);
  if (on_push) on_push();
}

uint32_t fifo::pop() {
  if (words.empty()) {
    underflow = 1;
    return 0;
  }
  const uint32_t word = words.front();
  words.pop_front();
  return word;
}

}  // namespace xgu
