// Arbitrary bytes as an MPEG data image, decoded frame by frame to the end:
// once as they are, and once behind a Layer II sync, so that the header,
// allocation, scale factor and sample paths are reached on every input. The
// first byte also sets a limit inside the image.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "chips/mpeg/mpeg_audio.h"

namespace {

void decode_image(const uint8_t* image, size_t size, int limit) {
  mpeg_audio decoder(image, size);
  std::vector<int16_t> out(2 * mpeg_audio::frame_samples);
  int position = 0, samples = 0, rate = 0, channels = 0;
  for (int frame = 0; frame < 64; ++frame) {
    if (!decoder.decode_frame(position, limit, out.data(), samples, rate, channels)) break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  const int bits = static_cast<int>(size * 8);
  decode_image(data, size, bits);
  if (size > 0) decode_image(data, size, data[0] * bits / 256);

  std::vector<uint8_t> framed = {0xff, 0xfc};
  framed.insert(framed.end(), data, data + size);
  if (size > 0) framed[1] |= data[0] & 1;  // the protection bit
  decode_image(framed.data(), framed.size(), static_cast<int>(framed.size() * 8));
  return 0;
}
