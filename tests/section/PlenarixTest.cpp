/*
 * Checks, largely bit for bit, the resultants and tangent that a Plenarix section computes from
 * its constants and its trial deformation. Two reference functions recompute the same values at
 * run time in a fixed order of operations, and the tests compare the section with them or with
 * results worked out by hand. A test builds a section, usually sets a deformation, then reads the
 * getters; the tangent depends on the constants alone. The returned resultant and tangent are
 * objects shared by all sections, so a result has to be compared or copied before another section
 * is evaluated. Further tests cover cloning, ownership, odd deformation sizes, history calls and
 * printed text.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

#include "boundary/services/ErrorStream.h"
#include "host/testing/CapturingStream.h"
#include "matrix/ID.h"
#include "matrix/Matrix.h"
#include "matrix/Vector.h"
#include "section/Plenarix.h"

namespace {

// Comparing bits tells -0.0 from 0.0, which == treats as equal, and lets a NaN match itself, which
// == never does.
std::uint64_t bitsOf(double value) { return std::bit_cast<std::uint64_t>(value); }

// Bits, except that every NaN is one value: compilers may give a negated NaN either sign, which C++
// leaves open, while zeros keep their signs everywhere.
std::uint64_t bitsUpToNaN(double value) {
  // Replacing a NaN by one fixed pattern also drops its payload, so two NaNs from different
  // operations compare equal.
  return std::isnan(value) ? std::bit_cast<std::uint64_t>(std::numeric_limits<double>::quiet_NaN())
                           : bitsOf(value);
}

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double qnan = std::numeric_limits<double>::quiet_NaN();

// The field order E1, E2, nu, G, h is also the order of the Plenarix constructor arguments, which
// there stand between a leading tag and a trailing density. The brace lists in the tests rely on
// it.
struct Constants {
  double E1, E2, nu, G, h;
};

// The constants as run-time values, so that the compiler cannot fold the reference at compile time
// (folding may give a NaN another sign or payload than the machine's arithmetic does).
Constants atRunTime(const Constants& given) {
  // A volatile read must really happen, so the compiler can't assume the values even when the
  // caller passes literals.
  volatile double E1 = given.E1, E2 = given.E2, nu = given.nu, G = given.G, h = given.h;
  return {E1, E2, nu, G, h};
}

// The resultant and tangent evaluated straight from the formulas, in their written order.
void referenceResultant(const Constants& given, const double e[8], double s[8]) {
  const Constants k = atRunTime(given);
  const double r = k.E2 / k.E1;
  const double c = k.nu * r;
  // For the constants 9, 18, 0.5, 3, 1 this runs r = 2, c = 1, M = 9 / (1 - 0.5) * 1 = 18.
  // Regrouping any of these steps may change the last bit and break the comparison.
  const double M = (k.E1 / (1 - c * k.nu)) * k.h;
  s[0] = (c * M) * e[1] + e[0] * M;
  // The factor nu * r is the c used in s[0], written out; the value is the same because the
  // operations and their order are the same.
  s[1] = (M * r) * e[1] + ((k.nu * r) * M) * e[0];
  s[2] = (k.h * k.G) * e[2];
  const double D = (((k.h * k.h) * k.h) * k.E1) / 12 / (1 - k.nu * k.nu);
  const double S = (k.h * k.G) * 0.8333333333333334;
  s[3] = -((k.nu * D) * e[4] + e[3] * D);
  s[4] = -((k.nu * D) * e[3] + e[4] * D);
  // The -0.5 makes this factor negative for positive D and nu below 1, so a positive or +0.0 e[5]
  // ends as -0.0 after the loop below.
  s[5] = ((1 - k.nu) * (D * -0.5)) * e[5];
  s[6] = e[6] * S;
  s[7] = e[7] * S;
  // Multiplying by 0.0 is not the same as assigning 0: a finite value leaves a zero with its own
  // sign, while an infinity or a NaN leaves a NaN. The tests depend on both effects, so this must
  // stay a multiplication.
  for (int i = 3; i < 8; ++i) s[i] = s[i] * 0.0;
}

void referenceTangent(const Constants& given, double K[8][8]) {
  const Constants k = atRunTime(given);
  // Entries not assigned below stay +0.0, among them the diagonal from 3 to 7, whatever the
  // constants are.
  for (int i = 0; i < 8; ++i)
    for (int j = 0; j < 8; ++j) K[i][j] = 0.0;
  const double r = k.E2 / k.E1;
  const double c = k.nu * r;
  const double M = (k.E1 / (1 - c * k.nu)) * k.h;
  const double D = (((k.h * k.h) * k.h) * k.E1) / 12 / (1 - k.nu * k.nu);
  K[0][0] = M;
  K[0][1] = K[1][0] = (k.nu * r) * M;
  K[1][1] = M * r;
  // The resultant has h * G here; swapping two factors doesn't change a rounded product, unlike
  // regrouping three.
  K[2][2] = k.G * k.h;
  // These two entries are not scaled by 0.0 as s[3] and s[4] are. With nu = 0 and a finite
  // positive D the negation gives -0.0, not 0.0.
  K[3][4] = K[4][3] = -(k.nu * D);
}

// Each test gets a fresh fixture, so messages starts empty and holds only what that test caused to
// be reported.
class PlenarixTest : public ::testing::Test {
 protected:
  void SetUp() override { plenarix::bindErrorStream(&messages); }
  // The stream is a member of the fixture, so it is unbound here, before the fixture is destroyed,
  // and later reports can't reach a dead object.
  void TearDown() override { plenarix::bindErrorStream(nullptr); }

  // The vector gets exactly as many entries as the list, so tests can also build deformations
  // shorter or longer than eight.
  static Vector deformation(std::initializer_list<double> values) {
    Vector v(static_cast<int>(values.size()));
    int i = 0;
    for (double value : values) v(i++) = value;
    return v;
  }

  // Here e must be the deformation the section currently holds, padded or cut to eight entries.
  // The helper returns void because the ASSERT macros need that; a failed ASSERT leaves only this
  // helper, and the calling test goes on.
  void expectMatchesReference(Plenarix& section, const Constants& k, const double e[8]) {
    double s[8];
    referenceResultant(k, e, s);
    const Vector& resultant = section.getResultant();
    ASSERT_EQ(resultant.size, 8);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(bitsUpToNaN(resultant(i)), bitsUpToNaN(s[i])) << "s" << i;
    double K[8][8];
    referenceTangent(k, K);
    const Matrix& tangent = section.getSectionTangent();
    ASSERT_EQ(tangent.rows, 8);
    for (int i = 0; i < 8; ++i)
      for (int j = 0; j < 8; ++j) EXPECT_EQ(bitsUpToNaN(tangent(i, j)), bitsUpToNaN(K[i][j])) << i << "," << j;
  }

  // Receives what the code under test reports through the bound error stream; tests read it as raw
  // calls or as joined text.
  zdx::CapturingStream messages;
};

}  // namespace

// Worked by hand: r = 2, c = 1, M = 18 and D = 9 / 12 / 0.75 = 1. That gives s0 = 18 + 18 = 36, s1
// = 36 + 18 = 54, s2 = 3 and K(3, 4) = -0.5 * 1.
TEST_F(PlenarixTest, WorkedExample) {
  Plenarix section(1, 9, 18, 0.5, 3, 1, 0);
  section.setTrialSectionDeformation(deformation({1, 1, 1, 1, 1, 1, 1, 1}));
  // s3 is -(0.5 + 1) * 0.0 = -0.0 and s5 is 0.5 * -0.5 * 0.0 = -0.0, while the shear entries 6 and
  // 7 have no negation and end as +0.0.
  const double expected[8] = {36, 54, 3, -0.0, -0.0, -0.0, 0.0, 0.0};
  const Vector& s = section.getResultant();
  for (int i = 0; i < 8; ++i) EXPECT_EQ(bitsOf(s(i)), bitsOf(expected[i])) << i;
  const Matrix& K = section.getSectionTangent();
  EXPECT_EQ(K(0, 0), 18);
  EXPECT_EQ(K(0, 1), 18);
  EXPECT_EQ(K(1, 0), 18);
  EXPECT_EQ(K(1, 1), 36);
  EXPECT_EQ(K(2, 2), 3);
  EXPECT_EQ(K(3, 4), -0.5);
  EXPECT_EQ(K(4, 3), -0.5);
  for (int i = 3; i < 8; ++i) EXPECT_EQ(bitsOf(K(i, i)), bitsOf(0.0)) << i;
}

// Evaluation uses factors computed when the constants are set; every bit must still be what the
// formulas give, for ordinary, degenerate and non-finite constants and deformations.
TEST_F(PlenarixTest, EvaluationMatchesTheFormulasBitForBit) {
  // With E1 = E2 = 1 and nu = 1 or -1, both divisors become 0 and M and D are infinite. E1 = 0
  // makes r infinite, or NaN when E2 is 0 too, and 1e308 with h = 1e10 overflows M.
  const Constants table[] = {
      {9, 18, 0.5, 3, 1},
      {30, 12, 0.25, 5, 0.2},
      {1, 1, 0, 1, 1},
      {1, 1, 1, 1, 1},
      {1, 1, -1, 1, 1},
      {0, 1, 0.3, 1, 1},
      {0, 0, 0.3, 1, 1},
      {2e5, 7e4, 0.3, 0, 0},
      {inf, 1, 0.3, 1, 1},
      {1, inf, 0.3, 1, 1},
      {1, 1, qnan, 1, 1},
      {-3, 5, 2, -1, -0.5},
      {1e308, 1e-308, 0.9, 1e308, 1e10},
      {1, 1, 0.3, qnan, inf},
  };
  // The fixed seed makes a failure repeatable with the same standard library; the distribution's
  // algorithm is left to the library, so the drawn numbers may differ between libraries.
  std::mt19937_64 random(20261222);
  std::uniform_real_distribution<double> any(-1e3, 1e3);
  for (const Constants& k : table) {
    // Names the constants in a failure message, since the helper's own messages give only the
    // entry index.
    SCOPED_TRACE(testing::Message() << k.E1 << " " << k.E2 << " " << k.nu << " " << k.G << " " << k.h);
    Plenarix section(3, k.E1, k.E2, k.nu, k.G, k.h, 1.0);
    for (int trial = 0; trial < 20; ++trial) {
      double e[8];
      // Draw first, then overwrite, so that each trial uses up eight random numbers and the
      // special cases don't shift the later ones.
      for (double& entry : e) entry = any(random);
      if (trial == 1) e[3] = inf;
      if (trial == 2) e[3] = qnan;
      // A negative shear entry with a positive factor must end as -0.0, so the sign has to survive
      // the multiplication by 0.0.
      if (trial == 3) e[6] = -1.0;
      if (trial == 4)
        for (double& entry : e) entry = -0.0;
      // Tests the path of repeated use: one section takes twenty deformations in turn, and nothing
      // from the one before, such as a NaN, may linger.
      section.setTrialSectionDeformation(deformation({e[0], e[1], e[2], e[3], e[4], e[5], e[6], e[7]}));
      expectMatchesReference(section, k, e);
    }
    // clone returns a base class pointer, hence the cast, and the caller owns the object. The copy
    // must evaluate from its own constants, so its deformation is replaced by zeros before the
    // check.
    Plenarix* copy = static_cast<Plenarix*>(section.clone());
    const double zero[8] = {};
    copy->setTrialSectionDeformation(Vector(8));
    expectMatchesReference(*copy, k, zero);
    delete copy;
  }
}

// Each row picks constants and a deformation for which one documented order of operations and one
// of its algebraic rewrites round differently (or one overflows where the other does not, which
// the factor 0.0 of the bending and shear resultants turns into a NaN beside a zero). The row
// first checks that it does tell the two apart, then that the section gives the documented one.
TEST_F(PlenarixTest, EachDocumentedOrderIsTheOneEvaluated) {
  using Formula = double (*)(const Constants&, const double*);
  // One case: documented and rewrite are two ways to compute the entry that tangent, i and j
  // select. For a resultant j is unused; for a tangent e has no influence on the section's answer.
  struct Row {
    const char* name;
    Constants constants;
    double e[8];
    bool tangent;  // else the resultant
    int i, j;      // the entry read: s(i), or K(i, j)
    Formula documented;
    Formula rewrite;
  };
  // Shared parts of the documented formulas.
  static constexpr auto M = [](const Constants& k) {
    const double r = k.E2 / k.E1;
    const double c = k.nu * r;
    return (k.E1 / (1 - c * k.nu)) * k.h;
  };
  // M and D are static so that the lambdas in the rows can call them without capturing; only a
  // lambda without captures converts to the function pointer type Formula.
  static constexpr auto D = [](const Constants& k) {
    return (((k.h * k.h) * k.h) * k.E1) / 12 / (1 - k.nu * k.nu);
  };
  const Row rows[] = {
      {"M = (E1/(1 - c*nu))*h, not (E1*h)/(1 - c*nu)",
       {0.7, 11, 0.15, 1, 0.2},
       {1, 0, 0, 0, 0, 0, 0, 0},
       true,
       0,
       0,
       [](const Constants& k, const double*) { return M(k); },
       [](const Constants& k, const double*) { return (k.E1 * k.h) / (1 - (k.nu * (k.E2 / k.E1)) * k.nu); }},
      {"c = nu*(E2/E1), not (nu*E2)/E1",
       {11, 2e5, 0.1, 0.7, 0.05},
       {1, 0, 0, 0, 0, 0, 0, 0},
       true,
       0,
       0,
       [](const Constants& k, const double*) { return M(k); },
       [](const Constants& k, const double*) { return (k.E1 / (1 - ((k.nu * k.E2) / k.E1) * k.nu)) * k.h; }},
      {"1 - (nu*r)*nu, not 1 - (nu*nu)*r",
       {1.3, 13, 0.45, 5, 0.2},
       {1, 0, 0, 0, 0, 0, 0, 0},
       true,
       0,
       0,
       [](const Constants& k, const double*) { return M(k); },
       [](const Constants& k, const double*) { return (k.E1 / (1 - (k.nu * k.nu) * (k.E2 / k.E1))) * k.h; }},
      {"coupling (nu*r)*M, not nu*(r*M)",
       {30, 210e3, 0.35, 8e4, 0.7},
       {},
       true,
       0,
       1,
       [](const Constants& k, const double*) { return (k.nu * (k.E2 / k.E1)) * M(k); },
       [](const Constants& k, const double*) { return k.nu * ((k.E2 / k.E1) * M(k)); }},
      {"M*r, not (E2/(1 - c*nu))*h",
       {1.3, 7, 0.33, 5, 0.7},
       {},
       true,
       1,
       1,
       [](const Constants& k, const double*) { return M(k) * (k.E2 / k.E1); },
       [](const Constants& k, const double*) { return (k.E2 / (1 - (k.nu * (k.E2 / k.E1)) * k.nu)) * k.h; }},
      {"s0 = (c*M)*e1 + e0*M, not M*(c*e1 + e0)",
       {1.3, 3, 0.35, 5, 0.7},
       {0.0005, 0.002, 0, 0, 0, 0, 0, 0},
       false,
       0,
       0,
       [](const Constants& k, const double* e) { return ((k.nu * (k.E2 / k.E1)) * M(k)) * e[1] + e[0] * M(k); },
       [](const Constants& k, const double* e) { return M(k) * ((k.nu * (k.E2 / k.E1)) * e[1] + e[0]); }},
      {"s1 = (M*r)*e1 + (c*M)*e0, not M*(r*e1 + c*e0)",
       {7e4, 210e3, 0.3, 1, 0.3},
       {1.1, -0.7, 0, 0, 0, 0, 0, 0},
       false,
       1,
       0,
       [](const Constants& k, const double* e) {
         // Each entry is scaled by its own rounded factor before the sum; the rewrite below sums
         // first and scales once, so the roundings fall in other places.
         return (M(k) * (k.E2 / k.E1)) * e[1] + ((k.nu * (k.E2 / k.E1)) * M(k)) * e[0];
       },
       [](const Constants& k, const double* e) {
         return M(k) * ((k.E2 / k.E1) * e[1] + (k.nu * (k.E2 / k.E1)) * e[0]);
       }},
      {"s2 = (h*G)*e2, not h*(G*e2)",
       {11, 2e5, 0.35, 5, 0.3},
       {0, 0, 1.1, 0, 0, 0, 0, 0},
       false,
       2,
       0,
       [](const Constants& k, const double* e) { return (k.h * k.G) * e[2]; },
       [](const Constants& k, const double* e) { return k.h * (k.G * e[2]); }},
      {"D = ... / 12 / (1 - nu*nu), not / (12*(1 - nu*nu))",
       {210e3, 30, 0.15, 3, 1.1},
       {},
       true,
       3,
       4,
       [](const Constants& k, const double*) { return -(k.nu * D(k)); },
       [](const Constants& k, const double*) {
         // The rewrite rounds the product 12 * (1 - nu*nu) and divides once, where the documented
         // form divides twice and rounds after each division.
         return -(k.nu * ((((k.h * k.h) * k.h) * k.E1) / (12 * (1 - k.nu * k.nu))));
       }},
      {"D from ((h*h)*h)*E1, not h*(h*(h*E1))",
       {3, 9, 0.35, 8e4, 1.3},
       {},
       true,
       4,
       3,
       [](const Constants& k, const double*) { return -(k.nu * D(k)); },
       [](const Constants& k, const double*) {
         return -(k.nu * ((k.h * (k.h * (k.h * k.E1))) / 12 / (1 - k.nu * k.nu)));
       }},
      {"D = ... / 12 / (1 - nu*nu), not / (1 - nu*nu) / 12",
       {11, 1.3, 0.33, 5, 0.2},
       {},
       true,
       3,
       4,
       [](const Constants& k, const double*) { return -(k.nu * D(k)); },
       [](const Constants& k, const double*) {
         // Only the two divisions trade places here; in exact arithmetic that changes nothing, but
         // the intermediate quotients round differently.
         return -(k.nu * ((((k.h * k.h) * k.h) * k.E1) / (1 - k.nu * k.nu) / 12));
       }},
      {"s3 = -((nu*D)*e4 + e3*D), not -(nu*(D*e4) + e3*D)",
       {1e3, 1, 0.3, 1, 1e100},
       {0, 0, 0, 0, 2.2e6, 0, 0, 0},
       false,
       3,
       0,
       [](const Constants& k, const double* e) { return -((k.nu * D(k)) * e[4] + e[3] * D(k)) * 0.0; },
       [](const Constants& k, const double* e) { return -(k.nu * (D(k) * e[4]) + e[3] * D(k)) * 0.0; }},
      {"twist = (1 - nu)*(D*-0.5), not ((1 - nu)*D)*-0.5",
       {2.88e3, 1, -0.999999, 1, 1e100},
       {0, 0, 0, 0, 0, 1e-10, 0, 0},
       false,
       5,
       0,
       [](const Constants& k, const double* e) { return (((1 - k.nu) * (D(k) * -0.5)) * e[5]) * 0.0; },
       [](const Constants& k, const double* e) { return ((((1 - k.nu) * D(k)) * -0.5) * e[5]) * 0.0; }},
      {"S = (h*G)*0.8333333333333334, not h*(G*0.8333333333333334)",
       {1, 1, 0.3, 2e8, 1e300},
       {0, 0, 0, 0, 0, 0, 1, 0},
       false,
       6,
       0,
       [](const Constants& k, const double* e) { return (e[6] * ((k.h * k.G) * 0.8333333333333334)) * 0.0; },
       [](const Constants& k, const double* e) { return (e[6] * (k.h * (k.G * 0.8333333333333334))) * 0.0; }},
  };
  // The last rows tell orders apart by overflow. In the S row h * G = 1e300 * 2e8 is infinite and
  // gives NaN after the factor 0.0, while G * 0.8333333333333334 first keeps the product near
  // 1.67e308 and gives 0.0. In the s3 row it is the rewrite that overflows: D * e4 is about 2e308,
  // while (nu*D) * e4 is about 6e307.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Constants k = atRunTime(row.constants);
    const double documented = row.documented(k, row.e);
    // Guards the row itself: if both orders gave the same bits, the check below would pass for
    // either one. After changing a row's numbers, this shows whether it still separates them. A
    // failure here ends the whole test, so later rows don't run.
    ASSERT_NE(bitsUpToNaN(documented), bitsUpToNaN(row.rewrite(k, row.e)))
        << "the row does not tell the documented order from the rewrite";
    Plenarix section(1, k.E1, k.E2, k.nu, k.G, k.h, 0.0);
    section.setTrialSectionDeformation(
        deformation({row.e[0], row.e[1], row.e[2], row.e[3], row.e[4], row.e[5], row.e[6], row.e[7]}));
    const double got = row.tangent ? section.getSectionTangent()(row.i, row.j) : section.getResultant()(row.i);
    EXPECT_EQ(bitsUpToNaN(got), bitsUpToNaN(documented)) << got << " for " << documented;
  }
}

TEST_F(PlenarixTest, DegenerateConstantsGiveTheirSignedZerosAndNaNs) {
  {
    // D is finite and nu * D is +0.0, so the negation gives -0.0. Because -0.0 == 0.0 holds, the
    // sign is checked separately.
    Plenarix section(1, 10, 10, 0.0, 1, 1, 0);
    const Matrix& K = section.getSectionTangent();
    EXPECT_TRUE(std::signbit(K(3, 4)) && K(3, 4) == 0.0) << "nu = 0 gives -0.0";
    EXPECT_TRUE(std::signbit(K(4, 3)) && K(4, 3) == 0.0);
  }
  {
    // 1 - nu * nu is 0, so D = 10 / 12 / 0 is +infinity. s3 and s4 become -infinity * 0.0 and s5
    // starts from 0 * -infinity, all NaN, while the shear factor doesn't use D and stays finite.
    Plenarix section(1, 10, 10, 1.0, 1, 1, 0);
    section.setTrialSectionDeformation(deformation({1, 1, 1, 1, 1, 1, 1, 1}));
    const Vector& s = section.getResultant();
    EXPECT_TRUE(std::isnan(s(3)) && std::isnan(s(4)) && std::isnan(s(5)));
    EXPECT_EQ(bitsOf(s(6)), bitsOf(0.0));
    const Matrix& K = section.getSectionTangent();
    EXPECT_EQ(K(3, 4), -inf);
    EXPECT_EQ(K(4, 3), -inf);
    for (int i = 3; i < 8; ++i) EXPECT_EQ(bitsOf(K(i, i)), bitsOf(0.0)) << i;
  }
}

// The getters must work before any deformation is set. Zero input still yields -0.0 in entries 3
// to 5, because the sum of zeros is negated and the twist factor is negative.
TEST_F(PlenarixTest, NewSectionHasZeroDeformationAndSignedZeroBending) {
  Plenarix section(4, 30, 12, 0.25, 5, 0.2, 2.4);
  const Vector& e = section.getDeformation();
  ASSERT_EQ(e.size, 8);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(bitsOf(e(i)), bitsOf(0.0));
  const double expected[8] = {0.0, 0.0, 0.0, -0.0, -0.0, -0.0, 0.0, 0.0};
  const Vector& s = section.getResultant();
  for (int i = 0; i < 8; ++i) EXPECT_EQ(bitsOf(s(i)), bitsOf(expected[i])) << i;
  // The density is thickness times the last constructor argument, compared exactly.
  EXPECT_EQ(section.getAreaDensity(), 0.2 * 2.4);
  EXPECT_EQ(section.getComponentCount(), 8);
  const ID& codes = section.getComponentCodes();
  ASSERT_EQ(codes.size, 8);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(codes(i), 0);
}

TEST_F(PlenarixTest, ShortDeformationsReadMissingEntriesAsZero) {
  const Constants k{30, 12, 0.25, 5, 0.2};
  Plenarix section(1, k.E1, k.E2, k.nu, k.G, k.h, 0);
  const Vector three = deformation({1e-3, -2e-3, 5e-4});
  EXPECT_EQ(section.setTrialSectionDeformation(three), 0);
  // The deformation is kept in the size it was given; the padding to eight happens only in the
  // evaluation.
  EXPECT_EQ(section.getDeformation().size, 3);
  const double padded[8] = {1e-3, -2e-3, 5e-4, 0, 0, 0, 0, 0};
  expectMatchesReference(section, k, padded);

  // An empty deformation is accepted and must not leave the three earlier entries in effect.
  EXPECT_EQ(section.setTrialSectionDeformation(Vector(0)), 0);
  const double zero[8] = {};
  expectMatchesReference(section, k, zero);

  // Entries past the eighth are ignored: the 9 and 10 must not change a result.
  const Vector many = deformation({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
  section.setTrialSectionDeformation(many);
  const double first8[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  expectMatchesReference(section, k, first8);
}

TEST_F(PlenarixTest, ResultsAreSharedAcrossSections) {
  Plenarix a(1, 9, 18, 0.5, 3, 1, 0);
  Plenarix b(2, 30, 12, 0.25, 5, 0.2, 0);
  a.setTrialSectionDeformation(deformation({1, 1, 1, 1, 1, 1, 1, 1}));
  // A reference, not a copy, taken on purpose to watch its contents change when the other section
  // is evaluated.
  const Vector& fromA = a.getResultant();
  EXPECT_EQ(fromA(0), 36);
  // b still has its zero deformation, so its evaluation writes s0 = 0 over the 36 from a.
  b.getResultant();
  EXPECT_EQ(&fromA, &b.getResultant());
  EXPECT_EQ(fromA(0), 0.0) << "B's evaluation refilled the shared resultant";
  EXPECT_EQ(&a.getSectionTangent(), &b.getSectionTangent());
  // The initial tangent is the same object as the current one; holding both references doesn't
  // give two independent matrices.
  EXPECT_EQ(&a.getInitialTangent(), &a.getSectionTangent());
}

TEST_F(PlenarixTest, CloneCopiesConstantsAndDeformationButNothingElse) {
  Plenarix source(9, 30, 12, 0.25, 5, 0.0, 2.4);  // h 0: the area density is 0 * 2.4
  source.setTrialSectionDeformation(deformation({1, 2, 3}));
  SectionForceDeformation* copy = source.clone();
  // The tag is carried over with the constants, while the class tag and the database tag read 0 in
  // the copy.
  EXPECT_EQ(copy->getTag(), 9);
  EXPECT_EQ(copy->getClassTag(), 0);
  EXPECT_EQ(copy->getDbTag(), 0);
  EXPECT_EQ(bitsOf(copy->getAreaDensity()), bitsOf(source.getAreaDensity()));
  const Vector& e = copy->getDeformation();
  ASSERT_EQ(e.size, 3);
  // Different storage, so a later change to one section's deformation can't show in the other.
  EXPECT_NE(e.data, source.getDeformation().data);
  EXPECT_EQ(e(2), 3.0);
  delete copy;
}

// A copy owns its deformation (the host reads it through getDeformation while the copy lives)
// and shares nothing that the source's destruction takes with it; copies of copies too.
TEST_F(PlenarixTest, ACopyOutlivesItsSourceWithItsOwnDeformation) {
  // Allocated on the heap so that it can be destroyed while the two copies live on.
  auto* source = new Plenarix(4, 30, 12, 0.25, 5, 0.2, 2.4);
  source->setTrialSectionDeformation(deformation({1, 2, 3, 4, 5, 6, 7, 8}));
  // Built directly and never cloned, it supplies the expected values after the source is gone.
  Plenarix reference(4, 30, 12, 0.25, 5, 0.2, 2.4);
  auto* copy = static_cast<Plenarix*>(source->clone());
  auto* copyOfCopy = static_cast<Plenarix*>(copy->clone());
  const Vector& held = copy->getDeformation();
  // Overwriting the source first and deleting it next covers both ways a copy could still depend
  // on it: shared values and shared lifetime.
  source->setTrialSectionDeformation(deformation({-1, -1, -1, -1, -1, -1, -1, -1}));
  delete source;
  ASSERT_EQ(held.size, 8);
  // The reference taken before the source was deleted must still name the copy's own deformation,
  // not a temporary.
  EXPECT_EQ(&held, &copy->getDeformation());
  for (int i = 0; i < 8; ++i) EXPECT_EQ(held(i), i + 1.0) << i;
  EXPECT_NE(copyOfCopy->getDeformation().data, held.data);

  const Vector e = deformation({2e-3, -1e-3, 5e-4, 0, 0, 0, 0, 0});
  reference.setTrialSectionDeformation(e);
  // Copied by value because the resultant is shared: the calls in the loop below refill it, and a
  // reference would compare the result with itself.
  const Vector expected = reference.getResultant();
  for (Plenarix* each : {copy, copyOfCopy}) {
    each->setTrialSectionDeformation(e);
    const Vector& got = each->getResultant();
    for (int i = 0; i < 8; ++i) EXPECT_EQ(bitsOf(got(i)), bitsOf(expected(i))) << i;
    EXPECT_EQ(bitsOf(each->getAreaDensity()), bitsOf(0.2 * 2.4));
  }
  // held refers into this copy and must not be used from here on; the copy made from it has to
  // keep working.
  delete copy;
  // A deformation of another size, then eight again, in the copy that is left.
  copyOfCopy->setTrialSectionDeformation(deformation({1, 2, 3}));
  EXPECT_EQ(copyOfCopy->getDeformation().size, 3);
  copyOfCopy->setTrialSectionDeformation(e);
  EXPECT_EQ(copyOfCopy->getDeformation().size, 8);
  EXPECT_EQ(copyOfCopy->getDeformation()(0), 2e-3);
  delete copyOfCopy;
}

// The section has no history to restore: the calls return 0, and even revertToInitial leaves the
// deformation of 5 in place instead of clearing it.
TEST_F(PlenarixTest, HistoryOperationsChangeNothing) {
  Plenarix section(1, 9, 18, 0.5, 3, 1, 0);
  section.setTrialSectionDeformation(deformation({5, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(section.commitTrial(), 0);
  EXPECT_EQ(section.revertToCommitted(), 0);
  EXPECT_EQ(section.revertToInitial(), 0);
  EXPECT_EQ(section.getDeformation()(0), 5.0);
  section.refresh();
  EXPECT_TRUE(messages.calls().empty());
}

TEST_F(PlenarixTest, DefaultsThatShouldNotBeCalledReport) {
  Plenarix section(1, 9, 18, 0.5, 3, 1, 0);
  section.setTrialSectionDeformation(deformation({1, 1, 1, 1, 1, 1, 1, 1}));
  // The call fails with -1 and must not store the two entries passed in, so the deformation keeps
  // its size of 8.
  EXPECT_EQ(section.setTrialSectionDeformationTemperature(deformation({2, 2}), nullptr), -1);
  EXPECT_EQ(section.getDeformation().size, 8);
  EXPECT_EQ(messages.written(),
            "SectionForceDeformation::setTrialSectionDeformationTemperature (strain, tData) - should "
            "not be called\n");

  // Without this the next comparison would also see the first message.
  messages.clear();
  const Vector& s = section.getTemperatureStress(nullptr);
  // Despite the message, the call still returns a usable result, the shared resultant for the
  // current deformation.
  EXPECT_EQ(&s, &section.getResultant());
  EXPECT_EQ(s(0), 36);
  EXPECT_EQ(messages.written(),
            "SectionForceDeformation::getTemperatureStress(double *dataMixed) - should not be called\n");

  EXPECT_EQ(section.getAreaDensitySensitivity(3), 0.0);
  EXPECT_EQ(section.saveSensitivity(s, 1, 2), -1);
  MovableObject& movable = section;
  // The type name reported is not the C++ class name, so renaming the class must leave this string
  // alone.
  EXPECT_STREQ(movable.getClassTypeName(), "ElasticMembranePlate");
}

TEST_F(PlenarixTest, DescribeWritesTheParameters) {
  // A thickness other than 1 shows that the printed moduli and density are the given ones, not
  // products with h: 3 and 1.5, where products would read 6 and 3.
  Plenarix section(1, 9, 18, 0.5, 3, 2, 1.5);
  zdx::CapturingStream out;
  section.describe(out, 0);
  EXPECT_EQ(out.written(),
            "Plenarix: \n"
            "   Young's Modulus E1 = 9\n"
            "  Young's Modulus E2 = 18\n"
            "  Poisson's Ratio nu = 0.5\n"
            "  Shear Modulus = 3\n"
            "  Thickness h = 2\n"
            "  Density rho = 1.5\n");
  EXPECT_TRUE(messages.calls().empty()) << "the description goes to the given stream";

  Plenarix flat(1, 9, 18, 0.5, 3, 0, 1.5);
  out.clear();
  flat.describe(out, 1);
  // 0 / 0 at the time of writing: a NaN, whatever sign the platform gives it.
  EXPECT_THAT(out.written(), testing::HasSubstr("nan\n")) << out.written();
  // The NaN doesn't stop the output; the density line is still written.
  EXPECT_THAT(out.written(), testing::HasSubstr("  Density rho = ")) << out.written();
}

// -(x)·0.0 with x a NaN flips the NaN's sign before the multiplication passes it on; a compiler
// that merged the negation into the multiplication (x·−0.0) would keep the sign instead.
TEST_F(PlenarixTest, NegatedBendingSumFlipsTheSignOfItsNaN) {
  Plenarix section(1, 10, 10, 0.5, 1, 1, 0);
  // Infinities of opposite sign make the inner sum (nu*D) * -infinity + infinity * D, which is a
  // NaN produced by the addition itself.
  section.setTrialSectionDeformation(deformation({0, 0, 0, inf, -inf, 0, 0, 0}));
  const Vector& s = section.getResultant();

  const Constants k = atRunTime({10, 10, 0.5, 1, 1});
  const double D = (((k.h * k.h) * k.h) * k.E1) / 12 / (1 - k.nu * k.nu);
  // Volatile here too, so that the infinite operands are added at run time, where the machine
  // picks the NaN's sign.
  volatile double e3 = inf;
  volatile double e4 = -inf;
  const double inner3 = (k.nu * D) * e4 + e3 * D;
  const double inner4 = (k.nu * D) * e3 + e4 * D;
  ASSERT_TRUE(std::isnan(inner3) && std::isnan(inner4));
  // The sign of a double is its top bit, so an exclusive or with this mask flips the sign and
  // leaves the NaN's payload alone.
  constexpr std::uint64_t sign = std::uint64_t{1} << 63;
  volatile double flipped3 = std::bit_cast<double>(bitsOf(inner3) ^ sign);
  volatile double flipped4 = std::bit_cast<double>(bitsOf(inner4) ^ sign);
  // Uses bitsOf, not bitsUpToNaN, because the sign of the NaN is the very thing tested.
  EXPECT_EQ(bitsOf(s(3)), bitsOf(flipped3 * 0.0));
  EXPECT_EQ(bitsOf(s(4)), bitsOf(flipped4 * 0.0));
}
