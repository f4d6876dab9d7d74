// The per-list cameras for picture interpolation: the scenery camera the game
// writes into a display list, captured as it is written, and handed to the
// board for two frames.

#include <cmath>

#include "base/log/log.h"
#include "games/ventrabe/game_memory.h"
#include "games/ventrabe/ventrabe.h"

namespace game::ventrabe {
namespace {

constexpr uint32_t list_first = 0x600000;
constexpr uint32_t list_last = 0x61ffff;

}  // namespace

void capture_camera(karvex& board, gameplay_state& state, uint32_t word_index) {
  if (program_counter_of(board) != 0x2ffae || (word_index & 1) == 0) return;
  const uint32_t cursor = reg(board, 14);
  if (cursor < list_first || cursor > list_last || word_index < 23) {
    log_once({"ventrabe", "camera matrix cursor"},
             "Ventrabe interpolation: invalid camera matrix cursor %08x/%04x\n", cursor,
             word_index);
    return;
  }
  camera_slot& slot = state.cameras[(cursor - list_first) >> 16];
  slot.frame = board.frame_counter();
  slot.valid = 0;
  const uint32_t record = mem32(board, reg(board, 21) - 6);
  if (!read_scenery_rom(record, 12)) return;
  std::array<float, 12> m{};
  const uint32_t first = (cursor & 0xff0000) + 2 * word_index - 46;
  for (uint32_t i = 0; i < 12; ++i) m[i] = mem_float(board, first + 4 * i);
  bool zero = true;
  for (int i = 0; i < 9; ++i) zero = zero && m[i] == 0.0f;
  if (zero) return;
  // Columns x (0-2), y (3-5), z (6-8); element (row r, column c) is m[3c + r].
  const double det = double{m[0]} * (double{m[4]} * m[8] - double{m[7]} * m[5]) -
                     double{m[3]} * (double{m[1]} * m[8] - double{m[7]} * m[2]) +
                     double{m[6]} * (double{m[1]} * m[5] - double{m[4]} * m[2]);
  if (!std::isfinite(det) || std::fabs(det - 1.0) > 0.01) {
    log_once({"ventrabe", "scenery camera rotation"},
             "Ventrabe interpolation: invalid scenery camera rotation for record %08x\n", record);
    return;
  }
  const float px = mem_float(board, record), py = mem_float(board, record + 4),
              pz = mem_float(board, record + 8);
  for (int r = 0; r < 3; ++r) m[9 + r] -= m[r] * px + m[3 + r] * py + m[6 + r] * pz;
  for (float f : m) {
    if (!std::isfinite(f)) {
      log_once({"ventrabe", "non-finite camera"},
               "Ventrabe interpolation: non-finite camera for record %08x\n", record);
      return;
    }
  }
  slot.camera = m;
  slot.valid = 1;
}

game::list_camera_record list_camera(const karvex& board, const gameplay_state& state, int list) {
  game::list_camera_record out;
  if (list < 0 || list > 1) return out;
  const camera_slot& slot = state.cameras[static_cast<size_t>(list)];
  if (board.frame_counter() - slot.frame > 2) return out;
  // The slot holds rotation columns, then the translation; the record holds
  // rows of [rotation | translation].
  for (size_t r = 0; r < 3; ++r) {
    for (size_t c = 0; c < 3; ++c) out.rows[r][c] = slot.camera[3 * c + r];
    out.rows[r][3] = slot.camera[9 + r];
  }
  out.valid = slot.valid != 0;
  return out;
}

}  // namespace game::ventrabe

namespace game::ventrabe {
namespace {

using vec3 = std::array<double, 3>;

double dot(const vec3& a, const vec3& b) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
vec3 cross(const vec3& a, const vec3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// A credits frame holds a handful of text samples; more than this in one
// frame is not the credits and is not kept.
constexpr size_t sample_limit = 256;

// The camera that maps the samples' model points (one plane of constant y)
// to their view points, fitted by least squares; false when the samples do
// not come from one rigid camera.
bool fit_camera(const std::vector<credits_sample>& samples, std::array<float, 12>& camera) {
  // Normal equations over (x, z, 1).
  double sxx = 0, sxz = 0, sx = 0, szz = 0, sz = 0;
  vec3 bx{}, bz{}, b1{};
  for (const credits_sample& s : samples) {
    const vec3 view{s.view_x, s.view_y, s.view_z};
    sxx += double{s.model_x} * s.model_x;
    sxz += double{s.model_x} * s.model_z;
    sx += s.model_x;
    szz += double{s.model_z} * s.model_z;
    sz += s.model_z;
    for (int i = 0; i < 3; ++i) {
      bx[i] += s.model_x * view[i];
      bz[i] += s.model_z * view[i];
      b1[i] += view[i];
    }
  }
  const double n = static_cast<double>(samples.size());
  const double det =
      sxx * (szz * n - sz * sz) - sxz * (sxz * n - sz * sx) + sx * (sxz * sz - szz * sx);
  if (!std::isfinite(det) || std::fabs(det) < 1e-6) return false;
  vec3 xcol{}, zcol{}, t{};
  for (int i = 0; i < 3; ++i) {
    // Cramer's rule on [[sxx sxz sx] [sxz szz sz] [sx sz n]] (a b c) = (bx bz b1).
    const double p = bx[i], q = bz[i], r = b1[i];
    xcol[i] = (p * (szz * n - sz * sz) - sxz * (q * n - sz * r) + sx * (q * sz - szz * r)) / det;
    zcol[i] = (sxx * (q * n - sz * r) - p * (sxz * n - sz * sx) + sx * (sxz * r - q * sx)) / det;
    t[i] = (sxx * (szz * r - sz * q) - sxz * (sxz * r - q * sx) + p * (sxz * sz - szz * sx)) / det;
  }
  if (std::fabs(std::sqrt(dot(xcol, xcol)) - 1) > 0.01 ||
      std::fabs(std::sqrt(dot(zcol, zcol)) - 1) > 0.01 || std::fabs(dot(xcol, zcol)) > 0.01)
    return false;
  const vec3 ycol = cross(zcol, xcol);
  const double y0 = samples.front().model_y;
  for (int i = 0; i < 3; ++i) t[i] -= y0 * ycol[i];
  for (const credits_sample& s : samples) {
    vec3 predicted{}, miss{};
    const vec3 view{s.view_x, s.view_y, s.view_z};
    for (int i = 0; i < 3; ++i) {
      predicted[i] = xcol[i] * s.model_x + ycol[i] * s.model_y + zcol[i] * s.model_z + t[i];
      miss[i] = predicted[i] - view[i];
    }
    const double tolerance = 0.05 * std::fmax(1.0, std::sqrt(dot(predicted, predicted)));
    if (!(std::sqrt(dot(miss, miss)) <= tolerance)) return false;
  }
  for (int i = 0; i < 3; ++i) {
    camera[i] = static_cast<float>(xcol[i]);
    camera[3 + i] = static_cast<float>(ycol[i]);
    camera[6 + i] = static_cast<float>(zcol[i]);
    camera[9 + i] = static_cast<float>(t[i]);
  }
  for (float f : camera)
    if (!std::isfinite(f)) return false;
  return true;
}

}  // namespace

void fit_credits_camera(karvex& board, gameplay_state& state, uint32_t word_index) {
  if (program_counter_of(board) != 0x26d8 || (word_index & 1) == 0 ||
      mem32(board, reg(board, 31)) != 0x3afa0)
    return;
  const uint32_t cursor = reg(board, 11);
  if (cursor < list_first || cursor > list_last || word_index < 23) {
    log_once({"ventrabe", "credits matrix cursor"},
             "Ventrabe interpolation: invalid credits matrix cursor %08x/%04x\n", cursor,
             word_index);
    return;
  }
  const size_t list = (cursor - list_first) >> 16;
  credits_fit& fit = state.credits[list];
  const uint64_t frame = board.frame_counter();
  if (fit.frame != frame) {
    fit.samples.clear();
    fit.frame = frame;
  }
  const uint32_t model = reg(board, 24);
  const uint32_t view = (cursor & 0xff0000) + 2 * word_index;
  if (fit.samples.size() < sample_limit)
    fit.samples.push_back({mem_float(board, model + 8), mem_float(board, model + 12),
                           mem_float(board, model + 16), mem_float(board, view - 10),
                           mem_float(board, view - 6), mem_float(board, view - 2)});
  camera_slot& slot = state.cameras[list];
  slot.frame = frame;
  slot.valid = 0;
  if (fit.samples.size() < 3) return;
  std::array<float, 12> camera{};
  if (!fit_camera(fit.samples, camera)) return;
  slot.camera = camera;
  slot.valid = 1;
}

}  // namespace game::ventrabe
