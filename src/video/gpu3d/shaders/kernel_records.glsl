// The records the rasterising kernels share with the host, byte for byte:
// gpu_poly (72 bytes) and gpu_span (16 bytes), and the thread numbering of
// the one-dimensional kernels.

struct gpu_poly {
  float x[4];
  float y[4];
  int clip_min_x;
  int clip_max_x;
  int clip_min_y;
  int clip_max_y;
  int first_row;
  int row_count;
  int span_base;
  uint colour;
  uint flags;
  int batch;
};

struct gpu_span {
  uint polygon;
  int row;
  int first;
  int last;
};

const uint poly_shadow = 0x01u;
const uint poly_mesh = 0x02u;
const uint poly_depth_test = 0x04u;
const uint poly_takes_shadows = 0x08u;
const uint poly_rows = 0x10u;
const uint poly_line = 0x20u;

const uint no_shade = 0xffffffffu;

// More than 65535 groups of 64 go out as a second grid dimension, so a
// thread's number is its x plus its y times 65535 x 64.
uint linear_thread_id() {
  return gl_GlobalInvocationID.x + gl_GlobalInvocationID.y * 4194240u;
}

// Half of each colour channel.
uint half_colour(uint c) {
  return (c >> 1) & 0x7f7f7fu;
}

// The index of the start of picture row `row` in a per-pixel buffer of
// `length` words with rows of `width` words, or 0xffffffff when the row lies
// outside it (negative, or past its end, without dividing or wrapping).
uint row_start(int row, uint width, uint length) {
  if (row < 0) return 0xffffffffu;
  uint high;
  uint low;
  umulExtended(uint(row), width, high, low);
  if (high != 0u || low >= length || length - low < width) return 0xffffffffu;
  return low;
}
