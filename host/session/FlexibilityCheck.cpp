/*
 * Judges a flexibility by multiplying it with the tangent and, when the product is not the
 * identity, by comparing the two entry by entry. The product comes first because a matrix that is
 * its own inverse, such as the identity, equals its tangent and still counts as an inverse.
 */
#include "host/session/FlexibilityCheck.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace zdx::session {
namespace {

constexpr double relativeTolerance = 1e-9;

bool productIsIdentity(int n, const std::vector<double>& f, const std::vector<double>& k) {
  const auto size = static_cast<std::size_t>(n);
  for (std::size_t i = 0; i < size; ++i) {
    for (std::size_t j = 0; j < size; ++j) {
      double sum = 0.0;
      double scale = 0.0;
      for (std::size_t m = 0; m < size; ++m) {
        sum += f[i * size + m] * k[m * size + j];
        // Rounding grows with the terms, not with their sum: products of 1e6 and -999999 sum to 1
        // but give a scale near 2e6, so an error up to about 0.002 passes.
        scale += std::fabs(f[i * size + m]) * std::fabs(k[m * size + j]);
      }
      const double wanted = i == j ? 1.0 : 0.0;
      // Written so that a NaN anywhere fails the test.
      if (!(std::fabs(sum - wanted) <= relativeTolerance * std::max(1.0, scale))) return false;
    }
  }
  return true;
}

}  // namespace

FlexibilityKind judgeFlexibility(int n, const std::vector<double>& flexibility,
                                 const std::vector<double>& tangent) {
  const auto count = static_cast<std::size_t>(n > 0 ? n : 0) * static_cast<std::size_t>(n > 0 ? n : 0);
  // The product indexes both vectors unchecked, so a wrong length is turned away here.
  if (flexibility.size() != count || tangent.size() != count) return FlexibilityKind::notAnInverse;
  if (productIsIdentity(n, flexibility, tangent)) return FlexibilityKind::inverse;
  // NaN never equals itself, so two NaN entries are matched explicitly and a copied tangent
  // holding them is still recognised.
  const bool copy = std::equal(flexibility.begin(), flexibility.end(), tangent.begin(),
                               [](double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); });
  return copy ? FlexibilityKind::tangentCopy : FlexibilityKind::notAnInverse;
}

std::string flexibilityWarning(const std::string& command, int tag, FlexibilityKind kind) {
  std::string text = command + ": section " + std::to_string(tag) +
                     " answers a flexibility that is not the inverse of its tangent";
  if (kind == FlexibilityKind::tangentCopy) {
    text += ": it is a copy of the tangent (the plug-in's matrix solve is not implemented)";
  }
  return text;
}

}  // namespace zdx::session
