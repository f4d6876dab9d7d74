/*
 * Turns a picture count into a rate: 30 in 0.5 s gives "60 FPS".
 */
#include "host/loop/fps_text.h"

#include <cmath>

std::string fps_text(int64_t shown, double seconds, bool on) {
  if (!on || !(seconds > 0.0)) return {};
  const double rate = static_cast<double>(shown) / seconds;
  return std::to_string(std::llround(rate)) + " FPS";
}
