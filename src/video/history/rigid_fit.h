// The rigid motion between two views: a rotation R and a translation t fitted
// to pairs of points so that a point p of the older view maps to R p + t in
// the newer view. Plain routines on doubles; the fit context holds the pairs
// and receives the result.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "video/history/records.h"

namespace history {

using matrix3 = std::array<std::array<double, 3>, 3>;  // [row][column]
using point3 = std::array<double, 3>;

inline constexpr matrix3 identity3 = {{{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}}};

// One measured camera motion between two logic frames.
struct camera_motion_record {
  int32_t from_frame = -1;  // the older logic frame's number
  int32_t to_frame = -1;    // the newer logic frame's number
  point3 mean_shift{};      // mean displacement of the pairs the fit kept
  double turn_degrees = 0.0;
  double relative_motion = 0.0;  // summed displacement over summed depth scale
  bool reliable = false;         // more than half of the pairs fit the motion
  matrix3 rotation = identity3;
  point3 translation{};
  std::vector<float> slot_fit;  // the fit errors of the newer slots
};

// The pairs of one fit and its result.
struct fit_context {
  std::vector<point3> old_points;
  std::vector<point3> new_points;
  std::vector<int32_t> pair_slots;  // the newer slot of each pair
  const logic_frame* older = nullptr;
  const logic_frame* newer = nullptr;
  const std::vector<int32_t>* pairing = nullptr;       // older slot per newer slot
  const std::vector<uint32_t>* scenery_ids = nullptr;  // the game's listed scenery
  std::vector<uint8_t> candidates;                     // pairs allowed into the fit
  std::vector<uint8_t> inliers;                        // pairs used by the last fit
  std::vector<double> residuals;                       // relative residual of each pair
  matrix3 rotation = identity3;                        // result, and the start value
  point3 translation{};
  const camera_motion_record* previous = nullptr;  // the motion of the step before
  double frame_ratio = 1.0;  // this step's frame span over the previous motion's
  bool force_quaternion = false;
  // Working storage of the fits, kept with the context.
  std::vector<uint8_t> marks;
  std::vector<double> weights;
  std::vector<double> candidate_residuals;
  std::vector<matrix3> object_rotations;

  // Empties the pairs and puts the result back to its start value; the
  // storage is kept.
  void clear_pairs();
  // Sizes the per-pair lists for the points added: every pair a candidate and
  // an inlier, residuals 0.
  void reset_pairs();
};

// 3x3 arithmetic.
matrix3 multiply(const matrix3& a, const matrix3& b);
inline point3 multiply(const matrix3& m, const point3& p) {
  return {m[0][0] * p[0] + m[0][1] * p[1] + m[0][2] * p[2],
          m[1][0] * p[0] + m[1][1] * p[1] + m[1][2] * p[2],
          m[2][0] * p[0] + m[2][1] * p[1] + m[2][2] * p[2]};
}
matrix3 transpose(const matrix3& m);
double determinant(const matrix3& m);
// The inverse by cofactors; the caller has checked the determinant.
matrix3 inverse(const matrix3& m);
double trace(const matrix3& m);
// The angle between two rotations in degrees.
double angle_between(const matrix3& a, const matrix3& b);
// A rotation's own angle in degrees.
double turn_angle(const matrix3& r);
// |det - 1| <= 0.001 and M^T M within 0.001 of the identity in every entry.
bool is_proper_rotation(const matrix3& m);
// The matrix whose columns are a pose's three basis vectors.
matrix3 basis_matrix(const pose_matrix& pose);
inline point3 pose_position(const pose_matrix& pose) {
  return {pose[9], pose[10], pose[11]};
}

// |R p_old + t - p_new| / max(1, |z_old|, |z_new|).
inline double relative_residual(const matrix3& r, const point3& t, const point3& p_old,
                                const point3& p_new) {
  const point3 q = multiply(r, p_old);
  const double x = q[0] + t[0] - p_new[0];
  const double y = q[1] + t[1] - p_new[1];
  const double z = q[2] + t[2] - p_new[2];
  const double depth = std::max({1.0, std::abs(p_old[2]), std::abs(p_new[2])});
  return std::sqrt(x * x + y * y + z * z) / depth;
}

// The motion of the listed scenery objects, when they all stand within one
// unit of each other; sets the result, residuals and inliers.
bool reference_motion(fit_context& fit);
// Three rounds of weighted fits, each keeping the pairs within three times
// the median residual.
bool robust_rigid_fit(fit_context& fit);
// The best rigid motion for weighted pairs; false (result untouched) with
// fewer than four weighted pairs or degenerate weights.
bool weighted_rigid_fit(fit_context& fit, const std::vector<double>& weights);
// When the weighted old points lie on one line, the turn about that line is
// taken from the objects' own rotations or the previous motion.
// `weights`, h and d are the fit's weights, normalised cross-covariance
// (sum of w v u^T) and scatter of the old points (sum of w u u^T).
void settle_single_axis(fit_context& fit, const std::vector<double>& weights, const matrix3& h,
                        const matrix3& d, const point3& c_old, const point3& c_new);
// The rotation A followed by the turn about unit axis n (K its cross-product
// matrix) that comes closest to B.
matrix3 best_turn_about_axis(const matrix3& a, const point3& n, const matrix3& k, const matrix3& b);

}  // namespace history
