// Any text as a free-camera path: no crash, no undefined behaviour; a loaded
// path keeps its time rules and samples finite poses.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "host/test_driver/free_camera_path.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  free_camera_path path;
  if (!path.load(in)) {
    if (path.error().empty()) __builtin_trap();
    return 0;
  }
  const auto& keys = path.keys();
  for (size_t n = 1; n < keys.size(); ++n)
    if (!(keys[n].time > keys[n - 1].time)) __builtin_trap();
  for (const camera_key& key : keys) {
    for (double t : {key.time, key.time + 0.5, key.time - 0.25}) {
      picture::camera_pose pose;
      if (path.sample(t, pose) &&
          !(std::isfinite(pose.x) && std::isfinite(pose.y) && std::isfinite(pose.z) &&
            std::isfinite(pose.yaw) && std::isfinite(pose.pitch)))
        __builtin_trap();
    }
  }
  return 0;
}
