#version 450
// Scans the polygons the GPU rasterises itself: one thread per scanned row
// writes the row's two span slots, exactly as the CPU's float fill crosses
// the row's centre line.
#extension GL_GOOGLE_include_directive : require
#include "kernel_records.glsl"
#include "float_exact.glsl"

layout(local_size_x = 64, local_size_y = 1, local_size_z = 1) in;

layout(set = 0, binding = 0) readonly buffer polys_buffer { gpu_poly polys[]; };
layout(set = 0, binding = 1) readonly buffer jobpoly_buffer { uint jobpoly[]; };
layout(set = 0, binding = 2) readonly buffer jobbase_buffer { uint jobbase[]; };
layout(set = 0, binding = 3) buffer spans_buffer { gpu_span spans[]; };

layout(push_constant) uniform rows_block {
  uint k_total;  // rows of every row polygon
  uint k_jobs;
  uint k_first;  // CPU spans before the row slots
  uint k_pad0;
};

const int int_min = -2147483647 - 1;

void main() {
  uint id = linear_thread_id();
  if (id >= k_total || k_jobs == 0u) return;
  // The job: the last one whose running row count is at most id.
  uint lo = 0u;
  uint hi = k_jobs - 1u;
  while (lo < hi) {
    uint mid = (lo + hi + 1u) / 2u;
    if (jobbase[mid] <= id) {
      lo = mid;
    } else {
      hi = mid - 1u;
    }
  }
  uint q = jobpoly[lo];
  if (q >= uint(polys.length())) return;
  uint r = id - jobbase[lo];
  gpu_poly poly = polys[q];
  int y = poly.first_row + int(r);
  uint slot = k_first + uint(poly.span_base) + 2u * r;
  if (slot >= uint(spans.length()) - 1u) return;
  spans[slot] = gpu_span(q, y, 1, 0);
  spans[slot + 1u] = gpu_span(q, y, 1, 0);

  // Crossings of the row's centre line; every step one rounded operation.
  precise float yc = float(y) + 0.5;
  float crossings[4];
  int count = 0;
  for (int i = 0; i < 4; ++i) {
    int k = (i + 1) & 3;
    float ax = poly.x[i];
    float ay = poly.y[i];
    float bx = poly.x[k];
    float by = poly.y[k];
    bool a_upper = ay < by || (ay == by && ax <= bx);
    float upper_x = a_upper ? ax : bx;
    float upper_y = a_upper ? ay : by;
    float lower_x = a_upper ? bx : ax;
    float lower_y = a_upper ? by : ay;
    if (upper_y == lower_y) continue;
    if (!(upper_y <= yc && yc < lower_y)) continue;
    precise float down = yc - upper_y;
    precise float across = lower_x - upper_x;
    precise float product = down * across;
    precise float height = lower_y - upper_y;
    float ratio = divide_exact(product, height);
    precise float x = upper_x + ratio;
    crossings[count] = x;
    count += 1;
  }
  if (count < 2) return;
  for (int i = 1; i < count; ++i) {
    float v = crossings[i];
    int j = i;
    while (j > 0 && crossings[j - 1] > v) {
      crossings[j] = crossings[j - 1];
      j -= 1;
    }
    crossings[j] = v;
  }
  int runs = count == 4 ? 2 : 1;
  for (int run = 0; run < runs; ++run) {
    precise float left = crossings[2 * run] - 0.5;
    precise float right = crossings[2 * run + 1] - 0.5;
    int first = max(poly.clip_min_x, ceil_to_int(left));
    int right_ceil = ceil_to_int(right);
    // -2^31 stands for a right end below int's range or not a number: the
    // run stays empty rather than wrapping to the clip's last column.
    int last = min(poly.clip_max_x, right_ceil == int_min ? int_min : right_ceil - 1);
    spans[slot + uint(run)] = gpu_span(q, y, first, last);
  }
}
