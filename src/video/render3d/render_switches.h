// The machine's ray-tracing switches: per-machine overrides over process-wide
// defaults from the environment, and their copy between machines.
#pragma once

#include <cstdint>
#include <functional>

namespace render3d {

struct switch_override {
  uint8_t value = 0;
  uint8_t set = 0;
  bool operator==(const switch_override&) const = default;
};

// KX_RT_SHADOWS, KX_RT_REFLECTIONS and KX_RT_GPU: on only for the exact value "1".
bool env_switch_on(const char* value);
bool env_rt_shadows();
bool env_rt_reflections();
bool env_rt_gpu();

struct render_switches {
  switch_override rt_shadows_override;
  switch_override rt_reflections_override;
  bool shadow_half_res = false;
  bool reflection_half_res = false;

  // Wanted (override, else the environment) and allowed by the game.
  bool rt_shadows_on(bool rt_allowed) const;
  bool rt_reflections_on(bool rt_allowed) const;
  // Takes the source's switches; true when the picture may change. `accepts`
  // is the game's own answer when it has one.
  bool copy_from(const render_switches& source, const std::function<bool()>& accepts);
};

}  // namespace render3d
