// The rigid motion fit of paired points.
#include "video/history/rigid_fit.h"

namespace history {

void fit_context::reset_pairs() {
  const size_t n = old_points.size();
  candidates.assign(n, 1);
  inliers.assign(n, 1);
  residuals.assign(n, 0.0);
}

double relative_residual(const matrix3&, const point3&, const point3&, const point3&) { return 0; }
bool reference_motion(fit_context&) { return false; }
bool robust_rigid_fit(fit_context&) { return false; }
bool weighted_rigid_fit(fit_context&, const std::vector<double>&) { return false; }
void settle_single_axis(fit_context&, const matrix3&, const matrix3&, const point3&,
                        const point3&) {}
matrix3 best_turn_about_axis(const matrix3& a, const point3&, const matrix3&, const matrix3&) {
  return a;
}

}  // namespace history
