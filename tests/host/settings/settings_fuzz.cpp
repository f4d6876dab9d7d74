// Any settings file reads without a crash, and every value it gives lies in
// its range.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "games/game_host/game_host.h"
#include "host/settings/host_settings.h"
#include "host/settings/settings_lines.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  host_settings settings;
  // The reader's messages for bad values are expected here by the thousand.
  static std::FILE* quiet = std::freopen("/dev/null", "w", stderr);
  (void)quiet;
  settings.apply(read_settings_lines(in), nullptr);
  if (settings.scale < 1 || settings.scale > 6 || settings.brightness < 50 ||
      settings.brightness > 150 ||
      (settings.fps != 30 && settings.fps != 60 && settings.fps != 120)) {
    std::abort();
  }
  if (!settings.lan_name.empty() && !valid_lan_name(settings.lan_name)) std::abort();
  return 0;
}
