/*
 * Averages the cabinets' 16-bit samples one position at a time into the session's stream.
 */
#include "host/session/session_mix.h"

#include <algorithm>

void mix_cabinet_sound(std::span<const cabinet_sound> cabinets, std::vector<int16_t>& out) {
  size_t longest = 0;
  for (const cabinet_sound& c : cabinets) longest = std::max(longest, c.samples.size());
  out.resize(longest);
  if (longest == 0) return;
  // Signed, because dividing a negative sum by a size_t would turn it unsigned.
  const int64_t count = static_cast<int64_t>(cabinets.size());
  for (size_t j = 0; j < longest; ++j) {
    int64_t sum = 0;
    for (const cabinet_sound& c : cabinets)
      if (j < c.samples.size()) sum += int64_t{c.samples[j]} * c.volume / 100;
    // Samples 30000 and 10000 at volume 100 give 40000 / 2 = 20000.
    out[j] = static_cast<int16_t>(std::clamp<int64_t>(sum / count, -32768, 32767));
  }
}
