// The machine's renderer switches: those the program started with, the
// per-machine ray-tracing overrides over them, and their copy between machines.
#pragma once

#include <cstdint>
#include <functional>

#include "base/switches/switch_record.h"

namespace render3d {

struct switch_override {
  uint8_t value = 0;
  uint8_t set = 0;
  bool operator==(const switch_override&) const = default;
};

struct render_switches {
  // The program's switches, given when the machine is built; not copied
  // between machines.
  video_switches from_start;
  switch_override rt_shadows_override;
  switch_override rt_reflections_override;
  bool shadow_half_res = false;
  bool reflection_half_res = false;

  // Wanted (override, else the start's switch) and allowed by the game.
  bool rt_shadows_on(bool rt_allowed) const;
  bool rt_reflections_on(bool rt_allowed) const;
  // Takes the source's switches; true when the picture may change. `accepts`
  // is the game's own answer when it has one.
  bool copy_from(const render_switches& source, const std::function<bool()>& accepts);
};

}  // namespace render3d
