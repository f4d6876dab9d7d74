// A rotation quaternion brought to unit length, the identity in place of one
// without length.
#pragma once

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

namespace history {

inline glm::quat unit_or_identity(glm::quat q) {
  const float l = glm::length(q);
  if (!(l > 0.0f)) return glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
  return q / l;
}

}  // namespace history
