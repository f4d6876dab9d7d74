// Any text given to the input recordings' reader: no crash, no undefined
// behaviour, and a refused text leaves the recording as it was.
//
// Input: a flags byte, then the text. Bit 0 puts a version 3 header before
// the text, bit 1 a version 2 header with an EEPROM image, and bit 2 maps
// every byte onto the format's own characters, so that most inputs reach
// the frame lines.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "machine/input_replay/recording.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t flags = data[0];
  std::string text;
  if (flags & 1) text += "KXINPUT 3 zph 3 ab -\n";
  if (flags & 2) text += "KXINPUT 2 zph 2 0 " + std::string(256, '7') + "\n";
  constexpr const char alphabet[] = "0123456789 \n-abcdefKXINPUT z";
  for (size_t n = 1; n < size; ++n) {
    const auto c = static_cast<char>(data[n]);
    text += (flags & 4) ? alphabet[data[n] % (sizeof alphabet - 1)] : c;
  }
  std::istringstream in(text);
  input_replay::recording out;
  out.ram_hash = 5;
  const std::string error = input_replay::parse(in, "zph", out);
  if (!error.empty() && (out.ram_hash != 5 || !out.frames.empty())) std::abort();
  if (error.empty() && (out.frames.empty() || out.frames.size() > input_replay::max_frames ||
                        (!out.eeprom.empty() && out.eeprom.size() != 128)))
    std::abort();
  return 0;
}
