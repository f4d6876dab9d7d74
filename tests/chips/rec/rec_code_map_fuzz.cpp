// Any bytes as a code map: the reader must neither crash nor misbehave, and
// whatever it accepts it keeps within its own rules.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "chips/rec/rec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = "/tmp/rec_code_map_fuzz." + std::to_string(getpid());
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return 0;
  std::fwrite(data, 1, size, file);
  std::fclose(file);
  rec::hints h;
  h.load(path);
  std::remove(path.c_str());
  for (const rec::ram_range& r : h.ram_ranges) {
    if (r.start >= r.end || r.end > 0x1000000) std::abort();
  }
  return 0;
}
