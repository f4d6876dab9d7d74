// The free camera: a pose the host flies through the scene and the matrix
// the 3D applies to every view-space point while the mode is on. And the
// replay-camera override a game module installs on a playback machine.
#include <algorithm>
#include <cmath>

#include "base/log/log.h"
#include "video/picture/compositor.h"
#include "video/render3d/render_state.h"

namespace picture {
namespace {

// Yaw is wrapped with this period to within half a turn either side of zero, so repeated turning
// never makes it grow.
constexpr float full_turn = 6.2831855f;
// Just under a quarter turn, about 89 degrees, so the cosine of the pitch stays above zero and
// forward movement keeps a horizontal part.
constexpr float pitch_limit = 1.55334f;

}  // namespace

// Switching either way also resets the pose, so the mode starts from the origin each time.
void compositor::set_free_camera_mode(render3d::renderer_state& renderer, bool on) {
  renderer.cameras.free_camera_on = on;
  reset_free_camera(renderer);
}

// The matrix is nine rotation values, row by row, then the translation; this one leaves points as
// they are.
void compositor::reset_free_camera(render3d::renderer_state& renderer) {
  free_camera_pose = {};
  renderer.cameras.free_camera = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
}

void compositor::set_free_camera(render3d::renderer_state& renderer, const camera_pose& pose) {
  // One non-finite component rejects the whole pose, and the earlier pose and matrix stay in
  // force.
  for (float v : {pose.x, pose.y, pose.z, pose.yaw, pose.pitch})
    if (!std::isfinite(v)) return;
  camera_pose p = pose;
  p.yaw = std::remainder(p.yaw, full_turn);
  p.pitch = std::clamp(p.pitch, -pitch_limit, pitch_limit);
  free_camera_pose = p;
  const float sy = std::sin(p.yaw), cy = std::cos(p.yaw);
  const float sp = std::sin(p.pitch), cp = std::cos(p.pitch);
  // The rows are the camera's sideways, up and forward axes; move_free_camera steps along the same
  // sideways and forward directions, so the two must change together.
  const std::array<float, 3> r0{cy, 0.0f, -sy};
  const std::array<float, 3> r1{-sy * sp, cp, -sp * cy};
  const std::array<float, 3> r2{cp * sy, sp, cp * cy};
  const auto dot = [&p](const std::array<float, 3>& r) {
    return r[0] * p.x + r[1] * p.y + r[2] * p.z;
  };
  // The translation is the negated position seen along each axis, which brings the camera's own
  // position to zero. With no rotation and z = 10, a point at z = 10 lands at 0.
  renderer.cameras.free_camera = {r0[0], r0[1], r0[2], r1[0],    r1[1],    r1[2],
                                  r2[0], r2[1], r2[2], -dot(r0), -dot(r1), -dot(r2)};
}

void compositor::move_free_camera(render3d::renderer_state& renderer, float forward,
                                  float sideways, float up, float turn, float tilt) {
  camera_pose p = free_camera_pose;
  // The turn and tilt come first, so the step follows the new heading.
  p.yaw = std::remainder(p.yaw + turn, full_turn);
  p.pitch = std::clamp(p.pitch + tilt, -pitch_limit, pitch_limit);
  const float sy = std::sin(p.yaw), cy = std::cos(p.yaw);
  const float sp = std::sin(p.pitch), cp = std::cos(p.pitch);
  p.x += sy * forward * cp + cy * sideways;
  p.y += sp * forward + up;
  p.z += cy * forward * cp - sy * sideways;
  set_free_camera(renderer, p);
}

bool compositor::set_replay_camera(render3d::renderer_state& renderer, bool isolated_playback,
                                   const replay_camera_override& o) {
  if (!isolated_playback) {
    log_event("camera", "Replay camera: overrides require an isolated playback machine\n");
    return false;
  }
  if (o.valid != 0) {
    // The cast makes a negative view a huge number, so one comparison leaves just 0 to 5.
    if (static_cast<uint32_t>(o.view) > 5) {
      log_event("camera", "Replay camera: invalid view index %d\n", o.view);
      return false;
    }
    for (float v : {o.x, o.y, o.z, o.yaw, o.pitch}) {
      if (!std::isfinite(v)) {
        log_event("camera", "Replay camera: non-finite pose\n");
        return false;
      }
    }
  }
  // Reached only after the checks pass, so a refused override changes nothing. A record with valid
  // at 0 skips the checks and is stored too.
  replay_override = o;
  renderer.cameras.replay_camera_active = false;
  replay_camera_set = false;
  replay_sky_shift = {0.0f, 0.0f};
  replay_sky_scroll_valid = false;
  renderer.replay.projection_scale_valid = false;
  renderer.replay.extra_object_valid = false;
  return true;
}

}  // namespace picture
