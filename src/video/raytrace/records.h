// The ray tracer's records: the triangles the object decoder hands over, the
// hierarchy's nodes, the lights, and the packed forms the GPU tracing kernels
// read byte for byte (receivers, batch constants, triangles).
#pragma once

#include <cstddef>
#include <cstdint>

namespace raytrace {

// One triangle of a quad that takes part in ray tracing; a quad gives two,
// (p0, p1, p2) and (p0, p2, p3), with the same id.
struct triangle {
  float P[3];
  float Q[3];
  float R[3];
  int32_t id = -1;         // the triangle pair's number (first triangle's index / 2)
  uint32_t colour = 0;     // low 24 bits: what a reflection shows
  uint8_t one_sided = 0;   // seen from its back a reflection shows 0x202020
  uint8_t no_shadow = 0;   // any-hit queries pass through it
  float emission = 0.0f;   // 0: not emissive
  int32_t light_group = -1;  // -1: a light of its own; else quads of one group are one light
};

// A node of the implicit complete tree: children of n are 2n+1 and 2n+2.
struct node {
  float min[3];
  float max[3];
  uint32_t first;  // leaf: first position in the order array
  uint32_t count;  // leaf: triangles (1..8); 0 for an inner node or an empty slot
  uint32_t left;   // inner: 2n+1; else 0
  uint32_t right;  // inner: 2n+2; else 0
};
static_assert(sizeof(node) == 40);

// The GPU form of a triangle.
inline constexpr uint32_t gpu_triangle_one_sided = 1u << 24;
inline constexpr uint32_t gpu_triangle_no_shadow = 1u << 25;
struct gpu_triangle {
  float P[3];
  float Q[3];
  float R[3];
  int32_t id;
  uint32_t packed;  // bits 0-23 colour, bit 24 one-sided, bit 25 casts no shadow
};
static_assert(sizeof(gpu_triangle) == 44);

// A point light of a flush (at most 64), view space.
struct light {
  float position[3];
  int32_t id;  // owner id of the light's first quad
  float strength;
};
static_assert(sizeof(light) == 20);
inline constexpr int max_lights = 64;

// One screen triangle of a receiver: view-space corners, screen origin and
// edges, camera-facing unit normal, inverse screen determinant (0: skipped).
struct receiver_triangle {
  float P[3];
  float Q[3];
  float R[3];
  float s0[2];
  float e1[2];
  float e2[2];
  float n[3];
  float inv_det;
};
static_assert(sizeof(receiver_triangle) == 76 && offsetof(receiver_triangle, s0) == 36 &&
              offsetof(receiver_triangle, n) == 60 && offsetof(receiver_triangle, inv_det) == 72);

// receiver::mode bits.
inline constexpr int32_t receiver_sun_shadow = 1;
inline constexpr int32_t receiver_reflect_strong = 2;  // blends the reflection with weight 96
inline constexpr int32_t receiver_reflect_weak = 4;    // weight 64

// The GPU form of one quad's tracing context.
struct receiver {
  receiver_triangle triangles[2];
  int32_t id;           // own id: never tested against itself
  int32_t batch;        // selects the batch constants
  int32_t mode;         // receiver_* bits
  float normal[3];      // reflection normal; zero: the triangle's own
};
static_assert(sizeof(receiver) == 176 && offsetof(receiver, id) == 152 &&
              offsetof(receiver, normal) == 164);

// Per-batch (viewport) constants of a traced GPU frame.
struct batch_constants {
  float light_direction[3];
  uint32_t node_base;      // the batch's first node in the frame's node list
  uint32_t triangle_base;  // its first triangle in the frame's triangle list
  uint32_t node_count;     // 0: no hierarchy
  uint32_t light_count;    // 0..64
  light lights[max_lights];  // unfilled slots: strength 1, everything else 0
};
static_assert(sizeof(batch_constants) == 1308 && offsetof(batch_constants, lights) == 28);

}  // namespace raytrace
