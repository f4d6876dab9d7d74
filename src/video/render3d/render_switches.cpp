/*
 * Resolves the two ray-tracing switches, where a set override wins over the start value and the
 * game can still veto. Copying takes over overrides and half-resolution flags but leaves
 * `from_start` alone.
 */
#include "video/render3d/render_switches.h"

namespace render3d {

bool render_switches::rt_shadows_on(bool rt_allowed) const {
  const bool wanted =
      rt_shadows_override.set ? rt_shadows_override.value != 0 : from_start.rt_shadows;
  return wanted && rt_allowed;
}

bool render_switches::rt_reflections_on(bool rt_allowed) const {
  const bool wanted =
      rt_reflections_override.set ? rt_reflections_override.value != 0 : from_start.rt_reflections;
  return wanted && rt_allowed;
}

bool render_switches::copy_from(const render_switches& source,
                                const std::function<bool()>& accepts) {
  // A true answer skips the comparison; false still falls through to it, so the hook can only add
  // a reason for change.
  bool changed = accepts ? accepts() : false;
  if (!changed) {
    const auto differs = [](const switch_override& a, const switch_override& b) {
      // Unset overrides match even when their leftover values differ.
      return a.set != b.set || (a.set && a.value != b.value);
    };
    changed = differs(rt_shadows_override, source.rt_shadows_override) ||
              differs(rt_reflections_override, source.rt_reflections_override) ||
              shadow_half_res != source.shadow_half_res ||
              reflection_half_res != source.reflection_half_res;
  }
  rt_shadows_override = source.rt_shadows_override;
  rt_reflections_override = source.rt_reflections_override;
  shadow_half_res = source.shadow_half_res;
  reflection_half_res = source.reflection_half_res;
  return changed;
}

}  // namespace render3d
