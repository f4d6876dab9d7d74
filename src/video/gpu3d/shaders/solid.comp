#version 450
// Which polygon owns each pixel: eight threads per span take the atomic
// maximum of 1 + the polygon's index, so the last polygon drawn wins
// whatever the thread order. Solid polygons also enter the depth record.
#extension GL_GOOGLE_include_directive : require
#include "kernel_records.glsl"

layout(local_size_x = 64, local_size_y = 1, local_size_z = 1) in;

layout(set = 0, binding = 0) readonly buffer polys_buffer { gpu_poly polys[]; };
layout(set = 0, binding = 1) readonly buffer spans_buffer { gpu_span spans[]; };
layout(set = 0, binding = 2) buffer owner_buffer { uint owner[]; };
layout(set = 0, binding = 3) buffer depth_buffer { uint depth[]; };

layout(push_constant) uniform solid_block {
  uint k_total;  // CPU spans + row slots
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
  if (span.polygon >= uint(polys.length())) return;
  uint flags = polys[span.polygon].flags;
  if ((flags & poly_shadow) != 0u) return;
  uint v = span.polygon + 1u;
  // Runs outside the picture's columns or rows write nothing there.
  int first = max(span.first, 0);
  int last = min(span.last, int(k_W) - 1);
  uint base = row_start(span.row, k_W, uint(owner.length()));
  if (base == 0xffffffffu) return;
  if ((flags & (poly_mesh | poly_line)) == 0u) {
    for (int x = first + lane; x <= last; x += 8) {
      atomicMax(owner[base + uint(x)], v);
      atomicMax(depth[base + uint(x)], v);
    }
  } else if ((flags & poly_mesh) != 0u) {
    // Only pixels whose column and row have the same parity.
    for (int x = first + ((first ^ span.row) & 1) + 2 * lane; x <= last; x += 16) {
      atomicMax(owner[base + uint(x)], v);
    }
  } else {
    for (int x = first + lane; x <= last; x += 8) {
      atomicMax(owner[base + uint(x)], v);
    }
  }
}
