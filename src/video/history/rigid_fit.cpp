// The rigid motion fit of paired points: the motion of listed scenery, the
// robust rounds, the weighted fit by polar decomposition or by the quaternion
// of the absolute-orientation problem, and the settling of points on a line.
#include "video/history/rigid_fit.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace history {

namespace {

constexpr double degrees_per_radian = 180.0 / std::numbers::pi;

point3 subtract(const point3& a, const point3& b) {
  return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
point3 add(const point3& a, const point3& b) {
  return {a[0] + b[0], a[1] + b[1], a[2] + b[2]};
}
point3 scale(const point3& a, double f) {
  return {a[0] * f, a[1] * f, a[2] * f};
}
double dot3(const point3& a, const point3& b) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
double norm3(const point3& a) {
  return std::sqrt(dot3(a, a));
}
point3 cross3(const point3& a, const point3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// [n]x: the matrix of the cross product n x v.
matrix3 cross_matrix(const point3& n) {
  return {{{0.0, -n[2], n[1]}, {n[2], 0.0, -n[0]}, {-n[1], n[0], 0.0}}};
}

// cos I + sin K + (1 - cos) n n^T: the turn by `angle` about unit axis n.
matrix3 axis_turn(const point3& n, const matrix3& k, double cosine, double sine) {
  // k must be the cross matrix of the same n. With a zero axis, a cosine of 1 and a sine of 0 the
  // result is the identity.
  matrix3 r{};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      r[i][j] = (i == j ? cosine : 0.0) + sine * k[i][j] + (1.0 - cosine) * n[i] * n[j];
    }
  }
  return r;
}

// The slot a pair's newer slot is paired with, or null.
const logic_slot* older_partner(const fit_context& fit, size_t pair) {
  // Goes from the pair to its newer slot index, through the pairing to the older slot index. A
  // negative or out-of-range index at either step means there is no partner.
  if (fit.older == nullptr || fit.pairing == nullptr) return nullptr;
  const int32_t k = fit.pair_slots[pair];
  if (k < 0 || static_cast<size_t>(k) >= fit.pairing->size()) return nullptr;
  const int32_t j = (*fit.pairing)[static_cast<size_t>(k)];
  if (j < 0 || static_cast<size_t>(j) >= fit.older->slots.size()) return nullptr;
  return &fit.older->slots[static_cast<size_t>(j)];
}

const logic_slot* newer_slot(const fit_context& fit, size_t pair) {
  if (fit.newer == nullptr) return nullptr;
  const int32_t k = fit.pair_slots[pair];
  if (k < 0 || static_cast<size_t>(k) >= fit.newer->slots.size()) return nullptr;
  return &fit.newer->slots[static_cast<size_t>(k)];
}

uint32_t first_identity(const logic_slot& slot) {
  // Slots without an identity give 0, so two such slots compare as equal.
  return slot.identities.empty() ? 0u : slot.identities.front();
}

// The object's own rotation N A^-1 between its older and newer pose, when
// the older basis is regular and the result is a proper rotation.
bool object_rotation(const logic_slot& older, const logic_slot& newer, matrix3& r) {
  const matrix3 a = basis_matrix(older.pose);
  // Written as a negated comparison so that a NaN determinant is refused along with a near-zero
  // one.
  if (!(std::abs(determinant(a)) >= 1e-12)) return false;
  // Undoes the older pose and applies the newer one, so a scale common to both cancels out. From
  // an unturned pose to a quarter turn, r is that quarter turn. It is overwritten even when the
  // check below fails.
  r = multiply(basis_matrix(newer.pose), inverse(a));
  return is_proper_rotation(r);
}

// The eigenvector of the largest eigenvalue of a symmetric 4x4 matrix, by
// cyclic Jacobi sweeps.
std::array<double, 4> leading_eigenvector(std::array<std::array<double, 4>, 4> a) {
  // v gathers the turns made on a: as the entries off the diagonal go to zero, the diagonal holds
  // the eigenvalues and the columns of v their eigenvectors.
  std::array<std::array<double, 4>, 4> v{};
  for (int i = 0; i < 4; ++i) v[i][i] = 1.0;
  for (int sweep = 0; sweep < 30; ++sweep) {
    for (int p = 0; p < 3; ++p) {
      for (int q = p + 1; q < 4; ++q) {
        const double apq = a[p][q];
        // Skips entries that are already zero in effect, which also avoids dividing by them below.
        // Once they all are, the remaining sweeps change nothing.
        if (!(std::abs(apq) >= 1e-15)) continue;
        // Takes the smaller root for the tangent, so no turn exceeds 45 degrees. For diagonal
        // entries 2 and 2 with 1 beside them, theta is 0 and t is 1, and the diagonal becomes 1
        // and 3.
        const double theta = (a[q][q] - a[p][p]) / (2.0 * apq);
        const double t =
            (theta >= 0.0 ? 1.0 : -1.0) / (std::abs(theta) + std::sqrt(theta * theta + 1.0));
        const double c = 1.0 / std::sqrt(t * t + 1.0);
        const double s = t * c;
        for (int r = 0; r < 4; ++r) {
          if (r == p || r == q) continue;
          const double arp = a[r][p];
          const double arq = a[r][q];
          // Both triangles are written to keep the matrix symmetric. The old values were saved
          // first because each formula needs both of them.
          a[r][p] = a[p][r] = c * arp - s * arq;
          a[r][q] = a[q][r] = c * arq + s * arp;
        }
        a[p][p] -= t * apq;
        a[q][q] += t * apq;
        a[p][q] = a[q][p] = 0.0;
        for (int r = 0; r < 4; ++r) {
          const double vrp = v[r][p];
          const double vrq = v[r][q];
          v[r][p] = c * vrp - s * vrq;
          v[r][q] = s * vrp + c * vrq;
        }
      }
    }
  }
  int best = 0;
  for (int i = 1; i < 4; ++i) {
    if (a[i][i] > a[best][best]) best = i;
  }
  return {v[0][best], v[1][best], v[2][best], v[3][best]};
}

// The rotation of the absolute-orientation quaternion for the normalised
// cross-covariance h (h[i][j] = sum of new_i old_j).
matrix3 quaternion_rotation(const matrix3& h) {
  // s[a][b] = sum of old_a new_b, the correlation the method is stated on.
  const matrix3 s = transpose(h);
  const double sxx = s[0][0], sxy = s[0][1], sxz = s[0][2];
  const double syx = s[1][0], syy = s[1][1], syz = s[1][2];
  const double szx = s[2][0], szy = s[2][1], szz = s[2][2];
  // The eigenvector of the largest eigenvalue is the quaternion w, x, y, z of the best rotation.
  // For s the identity the diagonal is 3, -1, -1, -1, which gives w 1 and no turn.
  const std::array<std::array<double, 4>, 4> n = {{
      {sxx + syy + szz, syz - szy, szx - sxz, sxy - syx},
      {syz - szy, sxx - syy - szz, sxy + syx, szx + sxz},
      {szx - sxz, sxy + syx, -sxx + syy - szz, syz + szy},
      {sxy - syx, szx + sxz, syz + szy, -sxx - syy + szz},
  }};
  std::array<double, 4> q = leading_eigenvector(n);
  const double length = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
  if (length > 0.0) {
    for (double& c : q) c /= length;
  }
  // The sign of the eigenvector is arbitrary but does no harm: each entry below uses products of
  // two components, so q and -q give the same matrix.
  const double w = q[0], x = q[1], y = q[2], z = q[3];
  return {{{1.0 - 2.0 * (y * y + z * z), 2.0 * (x * y - w * z), 2.0 * (x * z + w * y)},
           {2.0 * (x * y + w * z), 1.0 - 2.0 * (x * x + z * z), 2.0 * (y * z - w * x)},
           {2.0 * (x * z - w * y), 2.0 * (y * z + w * x), 1.0 - 2.0 * (x * x + y * y)}}};
}

// The orthogonal factor of h by the averaging iteration; false when the
// iteration meets a singular matrix or ends in no proper rotation.
bool polar_rotation(const matrix3& h, matrix3& r) {
  // Each round averages x with its inverse transpose, which draws every stretch towards 1: 2
  // becomes 1.25, then 1.025, then about 1.0003. The rotation part is unchanged by this.
  matrix3 x = h;
  for (int step = 0; step < 60; ++step) {
    // (X^-1)^T is the cofactor matrix over the determinant.
    const matrix3 cofactors = {
        {{x[1][1] * x[2][2] - x[1][2] * x[2][1], x[1][2] * x[2][0] - x[1][0] * x[2][2],
          x[1][0] * x[2][1] - x[1][1] * x[2][0]},
         {x[0][2] * x[2][1] - x[0][1] * x[2][2], x[0][0] * x[2][2] - x[0][2] * x[2][0],
          x[0][1] * x[2][0] - x[0][0] * x[2][1]},
         {x[0][1] * x[1][2] - x[0][2] * x[1][1], x[0][2] * x[1][0] - x[0][0] * x[1][2],
          x[0][0] * x[1][1] - x[0][1] * x[1][0]}}};
    const double det =
        x[0][0] * cofactors[0][0] + x[0][1] * cofactors[0][1] + x[0][2] * cofactors[0][2];
    // The caller has scaled h, so this bound does not depend on the size of the scene or the
    // weights.
    if (!(std::abs(det) >= 1e-30)) return false;
    const double f = 1.0 / det;
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) x[i][j] = (x[i][j] + cofactors[i][j] * f) / 2.0;
    }
  }
  const matrix3 xtx = multiply(transpose(x), x);
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      if (!(std::abs(xtx[i][j] - (i == j ? 1.0 : 0.0)) <= 0.001)) return false;
    }
  }
  // The averaging keeps the sign of the determinant, so a mirrored h ends as a reflection and is
  // refused here. r is written only on success.
  if (!(determinant(x) > 0.0)) return false;
  r = x;
  return true;
}

bool residual_order(double a, double b) {
  // NaN sorts last, so that a stray point cannot break the ordering.
  return a < b || (!std::isnan(a) && std::isnan(b));
}

}  // namespace

// Empties the pairs and the last result before a new set is gathered. The pointers to the frames,
// the pairing, the scenery and the previous motion are not touched, so they carry over unless the
// caller sets them.
void fit_context::clear_pairs() {
  old_points.clear();
  new_points.clear();
  pair_slots.clear();
  candidates.clear();
  inliers.clear();
  residuals.clear();
  rotation = identity3;
  translation = {};
  force_quaternion = false;
}

// Call this once the points are filled in, since the sizes follow old_points. new_points and
// pair_slots must have the same length, because the fits use one index for all of them.
void fit_context::reset_pairs() {
  const size_t n = old_points.size();
  candidates.assign(n, 1);
  inliers.assign(n, 1);
  residuals.assign(n, 0.0);
}

matrix3 multiply(const matrix3& a, const matrix3& b) {
  matrix3 r{};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) r[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
  }
  return r;
}

matrix3 transpose(const matrix3& m) {
  return {{{m[0][0], m[1][0], m[2][0]}, {m[0][1], m[1][1], m[2][1]}, {m[0][2], m[1][2], m[2][2]}}};
}

double determinant(const matrix3& m) {
  return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
         m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
         m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

matrix3 inverse(const matrix3& m) {
  // Does not check for a zero determinant, so callers must test it first, as object_rotation and
  // reference_motion do.
  const double f = 1.0 / determinant(m);
  return {
      {{(m[1][1] * m[2][2] - m[1][2] * m[2][1]) * f, (m[0][2] * m[2][1] - m[0][1] * m[2][2]) * f,
        (m[0][1] * m[1][2] - m[0][2] * m[1][1]) * f},
       {(m[1][2] * m[2][0] - m[1][0] * m[2][2]) * f, (m[0][0] * m[2][2] - m[0][2] * m[2][0]) * f,
        (m[0][2] * m[1][0] - m[0][0] * m[1][2]) * f},
       {(m[1][0] * m[2][1] - m[1][1] * m[2][0]) * f, (m[0][1] * m[2][0] - m[0][0] * m[2][1]) * f,
        (m[0][0] * m[1][1] - m[0][1] * m[1][0]) * f}}};
}

double trace(const matrix3& m) {
  return m[0][0] + m[1][1] + m[2][2];
}

double turn_angle(const matrix3& r) {
  // A quarter turn has trace 1, so the cosine is 0 and the angle 90 degrees. The clamp keeps
  // rounding from taking acos out of its range.
  const double cosine = std::clamp((trace(r) - 1.0) / 2.0, -1.0, 1.0);
  return std::acos(cosine) * degrees_per_radian;
}

double angle_between(const matrix3& a, const matrix3& b) {
  // The transpose stands in for the inverse of a, which holds only when a is a rotation.
  return turn_angle(multiply(transpose(a), b));
}

bool is_proper_rotation(const matrix3& m) {
  // A determinant near 1 rules out mirrored matrices, which the orthogonality test below would let
  // through.
  if (!(std::abs(determinant(m) - 1.0) <= 0.001)) return false;
  const matrix3 mtm = multiply(transpose(m), m);
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      if (!(std::abs(mtm[i][j] - (i == j ? 1.0 : 0.0)) <= 0.001)) return false;
    }
  }
  return true;
}

matrix3 basis_matrix(const pose_matrix& pose) {
  matrix3 m{};
  for (int column = 0; column < 3; ++column) {
    // The pose is stored column by column, so row 0 of column 1 is entry 3.
    for (int row = 0; row < 3; ++row) m[row][column] = pose[static_cast<size_t>(column * 3 + row)];
  }
  return m;
}

// Takes the motion from the pose change of the first listed scenery pair instead of fitting the
// points. On false the rotation and translation are untouched, though marks has been overwritten
// if there was a scenery list.
bool reference_motion(fit_context& fit) {
  if (fit.scenery_ids == nullptr || fit.scenery_ids->empty()) return false;
  const auto listed = [&](const logic_slot* slot) {
    if (slot == nullptr || slot->identities.empty()) return false;
    const uint32_t id = slot->identities.front();
    return std::find(fit.scenery_ids->begin(), fit.scenery_ids->end(), id) !=
           fit.scenery_ids->end();
  };
  const size_t n = fit.old_points.size();
  // Scratch storage shared with robust_rigid_fit, kept in the context to reuse its memory; its
  // content does not outlive the next call.
  std::vector<uint8_t>& marks = fit.marks;
  marks.assign(n, 0);
  size_t first = n;
  for (size_t i = 0; i < n; ++i) {
    // Both sides must be listed. That also proves both slots exist, so the pointers for the first
    // pair are used below without a null test.
    if (listed(newer_slot(fit, i)) && listed(older_partner(fit, i))) {
      marks[i] = 1;
      if (first == n) first = i;
    }
  }
  if (first == n) return false;
  const matrix3 a = basis_matrix(older_partner(fit, first)->pose);
  if (!(std::abs(determinant(a)) >= 1e-12)) return false;
  const matrix3 r = multiply(basis_matrix(newer_slot(fit, first)->pose), inverse(a));
  if (!is_proper_rotation(r)) return false;
  for (size_t i = 0; i < n; ++i) {
    if (marks[i] == 0) continue;
    // The listed pairs must lie within 1 unit of the first in both frames, because one pair's
    // motion is about to speak for all of them.
    if (!(norm3(subtract(fit.old_points[i], fit.old_points[first])) <= 1.0)) return false;
    if (!(norm3(subtract(fit.new_points[i], fit.new_points[first])) <= 1.0)) return false;
  }
  fit.rotation = r;
  // Solves new = r * old + translation for the first pair. Without a turn, an old point (1, 0, 0)
  // and a new one (3, 0, 0) give (2, 0, 0).
  fit.translation = subtract(fit.new_points[first], multiply(r, fit.old_points[first]));
  fit.residuals.resize(n);
  for (size_t i = 0; i < n; ++i) {
    fit.residuals[i] =
        relative_residual(fit.rotation, fit.translation, fit.old_points[i], fit.new_points[i]);
  }
  // The inliers are exactly the listed pairs, whatever their residuals; the residuals are still
  // filled in for each pair.
  fit.inliers = marks;
  return true;
}

// Fits, measures and drops outliers three times over, starting from the pairs that the previous
// motion explains. The candidates must already match the points in number, as reset_pairs leaves
// them.
bool robust_rigid_fit(fit_context& fit) {
  const size_t n = fit.old_points.size();
  fit.inliers = fit.candidates;
  fit.residuals.resize(n);
  if (fit.previous != nullptr) {
    fit.rotation = fit.previous->rotation;
    // Scales the previous shift to the time between the present frames; the rotation is tried as
    // it was.
    fit.translation = scale(fit.previous->translation, fit.frame_ratio);
    std::vector<uint8_t>& explained = fit.marks;
    explained.assign(n, 0);
    int count = 0;
    for (size_t i = 0; i < n; ++i) {
      if (fit.candidates[i] == 0) continue;
      if (relative_residual(fit.rotation, fit.translation, fit.old_points[i], fit.new_points[i]) <=
          0.03) {
        explained[i] = 1;
        count += 1;
      }
    }
    // Takes at least eight explained pairs to narrow the start. With fewer, all candidates stay
    // in, so an outdated motion cannot decide the fit.
    if (count > 7) fit.inliers = explained;
  }
  std::vector<double>& weights = fit.weights;
  weights.resize(n);
  std::vector<double>& candidate_residuals = fit.candidate_residuals;
  for (int round = 0; round < 3; ++round) {
    for (size_t i = 0; i < n; ++i) weights[i] = fit.inliers[i] != 0 ? 1.0 : 0.0;
    // Fails when fewer than four inliers are left, and then the whole fit fails.
    if (!weighted_rigid_fit(fit, weights)) return false;
    candidate_residuals.clear();
    for (size_t i = 0; i < n; ++i) {
      fit.residuals[i] =
          relative_residual(fit.rotation, fit.translation, fit.old_points[i], fit.new_points[i]);
      // The median is taken over all candidates, including those now dropped, so a pair rejected
      // in one round can return in the next.
      if (fit.candidates[i] != 0) candidate_residuals.push_back(fit.residuals[i]);
    }
    if (candidate_residuals.empty()) return false;
    const auto middle =
        candidate_residuals.begin() + static_cast<std::ptrdiff_t>(candidate_residuals.size() / 2);
    std::nth_element(candidate_residuals.begin(), middle, candidate_residuals.end(),
                     residual_order);
    // A median of 0.01 gives a limit of 0.03. The floor of 0.002 applies when the fit is nearly
    // exact, where three times the median would reject good points over rounding.
    const double limit = std::max(0.002, 3.0 * *middle);
    for (size_t i = 0; i < n; ++i) {
      // A NaN residual fails the comparison and leaves the pair out. After the third round the
      // inliers reflect the final motion, which is not fitted again to them.
      fit.inliers[i] = fit.candidates[i] != 0 && fit.residuals[i] <= limit ? 1 : 0;
    }
  }
  return true;
}

// Finds the rotation and shift that best carry the old points onto the new. The weighted centres
// are removed first, so the rotation can be solved alone and the shift derived from it.
bool weighted_rigid_fit(fit_context& fit, const std::vector<double>& weights) {
  const size_t n = fit.old_points.size();
  double total = 0.0;
  int used = 0;
  point3 c_old{};
  point3 c_new{};
  for (size_t i = 0; i < n; ++i) {
    // Zero, negative and NaN weights all leave the pair out, so the total is above zero whenever a
    // pair was used.
    if (!(weights[i] > 0.0)) continue;
    used += 1;
    total += weights[i];
    c_old = add(c_old, scale(fit.old_points[i], weights[i]));
    c_new = add(c_new, scale(fit.new_points[i], weights[i]));
  }
  if (used < 4) return false;
  c_old = scale(c_old, 1.0 / total);
  c_new = scale(c_new, 1.0 / total);
  matrix3 h{};
  matrix3 d{};
  for (size_t i = 0; i < n; ++i) {
    const double w = weights[i];
    if (!(w > 0.0)) continue;
    const point3 u = subtract(fit.old_points[i], c_old);
    const point3 v = subtract(fit.new_points[i], c_new);
    for (int a = 0; a < 3; ++a) {
      for (int b = 0; b < 3; ++b) {
        // h relates new to old offsets and yields the rotation. d is the spread of the old points
        // alone and later shows whether they lie on a line.
        h[a][b] += w * v[a] * u[b];
        d[a][b] += w * u[a] * u[b];
      }
    }
  }
  double squares = 0.0;
  for (const auto& row : h) {
    for (double e : row) squares += e * e;
  }
  // After the division the squares in h sum to 3, as they do in a rotation matrix, which gives the
  // polar iteration a start of known size.
  const double s = std::sqrt(squares / 3.0);
  // Zero when all used points coincide in either frame, which says nothing about a rotation.
  if (!(s > 0.0)) return false;
  for (auto& row : h) {
    for (double& e : row) e /= s;
  }
  // The polar factor when it exists; a reflection, or a cross-covariance of
  // points on one line or plane (no inverse), takes the quaternion instead.
  matrix3 r{};
  if (fit.force_quaternion || !polar_rotation(h, r)) r = quaternion_rotation(h);
  fit.rotation = r;
  // Carries the old centre exactly onto the new one.
  fit.translation = subtract(c_new, multiply(r, c_old));
  // Comes last because it may replace both the rotation and the translation. It uses only the
  // direction of h times a vector, so the scaling of h does not matter.
  settle_single_axis(fit, weights, h, d, c_old, c_new);
  return true;
}

// Points on one line fix where the line goes but not the turn about it. This step keeps the line's
// motion and chooses that turn from the objects' own poses or the previous motion. Each early
// return leaves the fit as it was.
void settle_single_axis(fit_context& fit, const std::vector<double>& weights, const matrix3& h,
                        const matrix3& d, const point3& c_old, const point3& c_new) {
  const double spread = trace(d);
  if (!(spread > 0.0)) return;
  point3 e = {1.0, 1.0, 1.0};
  double lambda = 0.0;
  // Repeated multiplication by d draws e towards the direction of greatest spread, and lambda
  // towards the spread along it.
  for (int step = 0; step < 50; ++step) {
    const point3 y = multiply(d, e);
    lambda = norm3(y);
    if (!(lambda > 0.0)) return;
    e = scale(y, 1.0 / lambda);
  }
  // The trace is the spread in all directions, so the difference is what lies off the line. For a
  // lambda of 100 at most 0.01 is allowed.
  if (!(spread - lambda <= 0.0001 * lambda)) return;
  // h carries the old line direction e to the matching direction in the newer frame.
  point3 axis = multiply(h, e);
  const double axis_length = norm3(axis);
  if (!(axis_length > 0.0)) return;
  axis = scale(axis, 1.0 / axis_length);
  const double along = dot3(e, axis);
  // A line that seems to swing by more than 90 degrees is left to the general fit.
  if (!(along >= 0.0)) return;

  // The swing from e onto the axis.
  const point3 normal = cross3(e, axis);
  const double sine = norm3(normal);
  // When e and the axis already agree, the cross product has no usable direction; the zero vector
  // then makes the swing the identity.
  const point3 a = sine > 1e-12 ? scale(normal, 1.0 / sine) : point3{};
  const matrix3 swing = axis_turn(a, cross_matrix(a), along, sine);
  const matrix3 k = cross_matrix(axis);

  std::vector<matrix3>& candidates = fit.object_rotations;
  candidates.clear();
  for (size_t i = 0; i < fit.old_points.size(); ++i) {
    if (!(weights[i] > 0.0)) continue;
    const logic_slot* older = older_partner(fit, i);
    const logic_slot* newer = newer_slot(fit, i);
    if (older == nullptr || newer == nullptr) continue;
    // Only a pair showing the same object on both sides can tell how that object turned.
    if (first_identity(*older) != first_identity(*newer)) continue;
    matrix3 r{};
    if (object_rotation(*older, *newer, r)) candidates.push_back(r);
  }
  const matrix3 guide = fit.previous != nullptr ? fit.previous->rotation : identity3;
  // The fallback: the turn nearest the previous rotation, or nearest to no rotation when there is
  // none.
  matrix3 settled = best_turn_about_axis(swing, axis, k, guide);
  if (!candidates.empty()) {
    size_t best = 0;
    size_t best_count = 0;
    for (size_t i = 0; i < candidates.size(); ++i) {
      size_t count = 0;
      for (const matrix3& other : candidates) {
        // Each rotation counts those within 1 degree of it, itself included. On a tie the first
        // one stays.
        if (angle_between(candidates[i], other) <= 1.0) count += 1;
      }
      if (count > best_count) {
        best = i;
        best_count = count;
      }
    }
    // Needs a strict majority: 3 of 5 is enough, 2 of 4 is not. Otherwise a few objects turning on
    // their own could set the motion.
    if (2 * best_count > candidates.size()) {
      const matrix3 turned = best_turn_about_axis(swing, axis, k, candidates[best]);
      // The vote must also stay within 10 degrees of the previous rotation, or within 15 of no
      // rotation when there is none.
      const bool near_previous = fit.previous != nullptr
                                     ? angle_between(turned, fit.previous->rotation) <= 10.0
                                     : angle_between(turned, identity3) <= 15.0;
      // A turn about the axis may be unable to reach the voted rotation, so the result must come
      // within 1 degree of it to be taken.
      if (angle_between(turned, candidates[best]) <= 1.0 && near_previous) settled = turned;
    }
  }
  fit.rotation = settled;
  // The translation belongs to the rotation it was derived with, so it is worked out again to keep
  // the centres matched.
  fit.translation = subtract(c_new, multiply(settled, c_old));
}

// Turns a about n by the angle that brings it closest to b, in closed form. k must be the cross
// matrix of n, and n a unit vector.
matrix3 best_turn_about_axis(const matrix3& a, const point3& n, const matrix3& k,
                             const matrix3& b) {
  const matrix3 p = multiply(a, transpose(b));
  // The trace to maximise is a cosine term plus a sine term in theta, and atan2 of their factors
  // gives its peak. For a the identity and b a turn of 30 degrees about n, they are 2 sin 30 and 2
  // cos 30, so theta is 30 degrees.
  const double theta = std::atan2(trace(multiply(k, p)), trace(p) - dot3(n, multiply(p, n)));
  return multiply(axis_turn(n, k, std::cos(theta), std::sin(theta)), a);
}

}  // namespace history
