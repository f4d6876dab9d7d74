// A GPU 3D frame of turned squares for the benchmarks: `count` of them, 3 to
// 3 + `spread` native pixels from their centres, over a native picture of
// native_width x 384 drawn at `scale`, scanned by the rows kernel, one in ten
// a shadow.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "video/render3d/gpu3d.h"

namespace kx_test {

struct quads_frame {
  std::vector<render3d::gpu_poly> polys;
  uint64_t row_slots = 0;
};

inline quads_frame random_quads(int count, float spread, int32_t native_width, int32_t scale) {
  const int32_t width = native_width * scale;
  const int32_t height = 384 * scale;
  quads_frame f;
  std::mt19937 random(static_cast<uint32_t>(count));
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  for (int i = 0; i < count; ++i) {
    const float cx = unit(random) * static_cast<float>(native_width), cy = unit(random) * 384;
    const float size = 3 + unit(random) * spread, turn = unit(random) * 6.2832f;
    render3d::gpu_poly p{};
    for (int k = 0; k < 4; ++k) {
      const float a = turn + 1.5708f * static_cast<float>(k);
      p.x[k] = (cx + size * std::cos(a)) * static_cast<float>(scale);
      p.y[k] = (cy + size * std::sin(a)) * static_cast<float>(scale);
    }
    const float y_min = std::min({p.y[0], p.y[1], p.y[2], p.y[3]});
    const float y_max = std::max({p.y[0], p.y[1], p.y[2], p.y[3]});
    const int32_t first = std::max(0, static_cast<int32_t>(std::ceil(y_min - 0.5f)));
    const int32_t last = std::min(height - 1, static_cast<int32_t>(std::ceil(y_max - 0.5f)) - 1);
    p.clip_max_x = width - 1;
    p.clip_max_y = height - 1;
    p.first_row = first;
    p.row_count = std::max(0, last - first + 1);
    p.span_base = static_cast<int32_t>(f.row_slots);
    p.colour = static_cast<uint32_t>(random()) & 0xffffff;
    p.flags = render3d::gpu_poly_rows | (i % 10 == 0 ? render3d::gpu_poly_shadow : 0);
    f.row_slots += 2 * static_cast<uint64_t>(p.row_count);
    f.polys.push_back(p);
  }
  return f;
}

}  // namespace kx_test
