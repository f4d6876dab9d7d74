#version 450
// The shadow that darkens each pixel: the earliest shadow polygon reaching
// it (atomic minimum of its index), unless a polygon drawn after the shadow
// owns the pixel or, with the depth test, the pixel's front solid polygon is
// of the same batch and takes no shadows.
#extension GL_GOOGLE_include_directive : require
#include "kernel_records.glsl"

layout(local_size_x = 64, local_size_y = 1, local_size_z = 1) in;

layout(set = 0, binding = 0) readonly buffer polys_buffer { gpu_poly polys[]; };
layout(set = 0, binding = 1) readonly buffer spans_buffer { gpu_span spans[]; };
layout(set = 0, binding = 2) readonly buffer owner_buffer { uint owner[]; };
layout(set = 0, binding = 3) readonly buffer depth_buffer { uint depth[]; };
layout(set = 0, binding = 4) buffer shade_buffer { uint shade[]; };

layout(push_constant) uniform shadow_block {
  uint k_total;
  uint k_W;
  uint k_pad0;
  uint k_pad1;
};

void main() {
  uint id = linear_thread_id();
  uint index = id / 8u;
  int lane = int(id % 8u);
  if (index >= k_total || index >= uint(spans.length())) return;
  gpu_span span = spans[index];
  if (span.first > span.last) return;
  uint t = span.polygon;
  if (t >= uint(polys.length())) return;
  uint flags = polys[t].flags;
  if ((flags & poly_shadow) == 0u) return;
  bool depth_test = (flags & poly_depth_test) != 0u;
  int batch = polys[t].batch;
  int first = max(span.first, 0);
  int last = min(span.last, int(k_W) - 1);
  uint base = row_start(span.row, k_W, uint(shade.length()));
  if (base == 0xffffffffu) return;
  for (int x = first + lane; x <= last; x += 8) {
    uint p = base + uint(x);
    if (owner[p] > t) continue;
    if (depth_test) {
      uint d = depth[p];
      if (d != 0u && d - 1u < uint(polys.length())) {
        gpu_poly front = polys[d - 1u];
        if (front.batch == batch && (front.flags & poly_takes_shadows) == 0u) continue;
      }
    }
    atomicMin(shade[p], t);
  }
}
