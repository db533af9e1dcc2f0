// The reference for section evaluation: the resultant and tangent formulas of the membrane-plate
// section evaluated as written, inline, into plain arrays, with no shared objects, no virtual
// calls and no containers. It is what a direct implementation costs; the plug-in is measured
// against it and must give the same bits.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>

namespace bench {

// −x, kept a negation of its own: a compiler may otherwise merge it into a neighbouring
// multiplication (−(a·b) as (−a)·b, −(x)·0.0 as x·−0.0), which leaves the sign of a NaN as it was
// where the formula flips it. The empty statements hide the value from the optimiser on both
// sides of the negation and cost no instruction; the value stays in its register.
inline double negated(double x) {
#if defined(__x86_64__)
  asm("" : "+x"(x));
  x = -x;
  asm("" : "+x"(x));
  return x;
#else
  return std::bit_cast<double>(std::bit_cast<std::uint64_t>(x) ^ (std::uint64_t{1} << 63));
#endif
}

struct ReferenceSection {
  double E1;
  double E2;
  double nu;
  double G;
  double h;
  double strain[8] = {};
  double resultant[8] = {};
  double tangent[64] = {};  // column-major, element (i, j) at j·8 + i

  void setTrial(const double* deformation) { std::copy_n(deformation, 8, strain); }

  const double* getResultant() {
    const double* e = strain;
    double* s = resultant;
    const double r = E2 / E1;
    const double c = nu * r;
    const double M = (E1 / (1.0 - c * nu)) * h;
    s[0] = (c * M) * e[1] + e[0] * M;
    s[1] = (M * r) * e[1] + ((nu * r) * M) * e[0];
    s[2] = (h * G) * e[2];
    const double D = (((h * h) * h) * E1) / 12.0 / (1.0 - nu * nu);
    const double S = (h * G) * 0.8333333333333334;
    s[3] = negated((nu * D) * e[4] + e[3] * D);
    s[4] = negated((nu * D) * e[3] + e[4] * D);
    s[5] = ((1.0 - nu) * (D * -0.5)) * e[5];
    s[6] = e[6] * S;
    s[7] = e[7] * S;
    for (int i = 3; i < 8; ++i) s[i] = s[i] * 0.0;
    return s;
  }

  const double* getTangent() {
    double* K = tangent;
    std::fill_n(K, 64, 0.0);
    const double r = E2 / E1;
    const double c = nu * r;
    const double M = (E1 / (1.0 - c * nu)) * h;
    const double D = (((h * h) * h) * E1) / 12.0 / (1.0 - nu * nu);
    K[0 * 8 + 0] = M;
    K[1 * 8 + 0] = (nu * r) * M;
    K[0 * 8 + 1] = K[1 * 8 + 0];
    K[1 * 8 + 1] = M * r;
    K[2 * 8 + 2] = G * h;
    K[4 * 8 + 3] = negated(nu * D);
    K[3 * 8 + 4] = K[4 * 8 + 3];
    return K;
  }
};

// The same formulas with the constant-only factors formed once, as the plug-in forms them (each by
// exactly the operations of the formulas, so the results are the same bits), and with the same
// stores as the plug-in: eight resultants, and of the tangent only the entries a later evaluation
// could change (the rest stay +0.0 from construction). It is the peer that shows what precomputing
// the factors gains by itself; the benchmark calls it through function pointers that the compiler
// cannot see through, as a host calls the plug-in.
struct FactoredSection {
  FactoredSection(double E1, double E2, double nu, double G, double h) {
    const double r = E2 / E1;
    const double c = nu * r;
    M = (E1 / (1.0 - c * nu)) * h;
    cM = c * M;
    Mr = M * r;
    hG = h * G;
    Gh = G * h;
    D = (((h * h) * h) * E1) / 12.0 / (1.0 - nu * nu);
    nuD = nu * D;
    negNuD = negated(nuD);
    twist = (1.0 - nu) * (D * -0.5);
    S = (h * G) * 0.8333333333333334;
  }

  double M, cM, Mr, hG, Gh, D, nuD, negNuD, twist, S;
  double strain[8] = {};
  double resultant[8] = {};
  double tangent[64] = {};  // column-major, element (i, j) at j·8 + i

  void setTrial(const double* deformation) { std::copy_n(deformation, 8, strain); }

  const double* getResultant() {
    const double* e = strain;
    double* s = resultant;
    s[0] = cM * e[1] + e[0] * M;
    s[1] = Mr * e[1] + cM * e[0];
    s[2] = hG * e[2];
    s[3] = negated(nuD * e[4] + e[3] * D) * 0.0;
    s[4] = negated(nuD * e[3] + e[4] * D) * 0.0;
    s[5] = (twist * e[5]) * 0.0;
    s[6] = (e[6] * S) * 0.0;
    s[7] = (e[7] * S) * 0.0;
    return s;
  }

  const double* getTangent() {
    double* K = tangent;
    K[0 * 8 + 0] = M;
    K[0 * 8 + 1] = cM;
    K[1 * 8 + 0] = cM;
    K[1 * 8 + 1] = Mr;
    K[2 * 8 + 2] = Gh;
    K[2 * 8 + 3] = 0.0;
    K[3 * 8 + 4] = negNuD;
    K[3 * 8 + 5] = 0.0;
    K[4 * 8 + 2] = 0.0;
    K[4 * 8 + 3] = negNuD;
    return K;
  }
};

}  // namespace bench
