// The membrane elements against independent references: the closed-form stiffness of a square
// bilinear element, the constant-strain triangle's B^T D B A, rigid-body motions without forces,
// and no storage request while elements are evaluated.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "host/testing/CapturingStream.h"
#include "host/CommandWords.h"
#include "host/PluginInterfaces.h"
#include "host/PluginLibrary.h"
#include "host/membrane/Element.h"

namespace {

// Builds membrane sections through a plug-in command, hands them to the element routines and
// compares stiffness, forces, resultants and mass with values worked out in the tests. Most tests
// share a fixture that opens the plug-in, parses a word list into a section and clones it for the
// integration points; the skewed-tangent test does the same by hand with a second plug-in, and the
// geometry test needs none. Sections must be deleted while their plug-in library is still open.
// This counter is shared by the replaced allocation operators below, and the storage test reads it
// before and after its evaluations.
std::atomic<long> allocations{0};

}  // namespace

// Every allocation of the process, the plug-in's storage requests included, is counted.
void* operator new(std::size_t size) {
  // Counted before malloc is tried, so a failed request counts too.
  ++allocations;
  // malloc(0) may return null, which would look like exhausted memory here, so an empty request
  // asks for one byte.
  if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
  throw std::bad_alloc();
}
// Forwards to the single-object form, so an array request is counted once, not twice.
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  ++allocations;
  return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }
// The replaced forms of new take their blocks from malloc, so the matching forms of delete must
// give them back with free.
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }

namespace {

using zdx::membrane::ElementWork;
using zdx::membrane::Shape;

// Opens the plug-in afresh for each test and owns the sections that points() makes.
class MembraneElement : public ::testing::Test {
 protected:
  // The library has to be open before the command can be looked up. A failed ASSERT here ends
  // SetUp, and the test body is then not run.
  void SetUp() override {
    std::string error;
    library = zdx::PluginLibrary::open(PLENARIX_PLUGIN_FILE, error);
    ASSERT_NE(library, nullptr) << error;
    command = library->sectionCommand("Plenarix", error);
    ASSERT_NE(command, nullptr) << error;
    library->bind(stream, zdx::readInts, zdx::readDoubles, zdx::remainingArgs);
  }
  void TearDown() override {
    // The sections were made by the plug-in, so they go before the library is released: their
    // destructors may run code that lives in it.
    for (zdx::Section* section : sections) delete static_cast<TaggedObject*>(section);
    library.reset();
  }
  // Four copies of a section E1 E2 nu G h, one per integration point.
  std::array<zdx::Section*, 4> points(const std::vector<std::string>& words) {
    zdx::CommandWords current(words);
    // The command takes no arguments and reads its words from whichever list is active, so the
    // list is active just around the call.
    current.activate();
    zdx::Section* original = zdx::asSection(command());
    zdx::CommandWords::deactivate();
    // The original and its clones are recorded as they are made; TearDown deletes them, and a test
    // must not.
    sections.push_back(original);
    std::array<zdx::Section*, 4> copies{};
    for (auto& copy : copies) {
      copy = original->clone();
      sections.push_back(copy);
    }
    return copies;
  }

  // Declared before the library, so it is destroyed after it: the library is bound to this stream.
  zdx::CapturingStream stream;
  std::unique_ptr<zdx::PluginLibrary> library;
  SectionCommandFunction command = nullptr;
  // Owning raw pointers, released in TearDown.
  std::vector<zdx::Section*> sections;
};

TEST_F(MembraneElement, SquareQuadMatchesTheClosedFormStiffness) {
  // An isotropic square of side 2 (any size gives the same matrix), E = 3, nu = 0.25, h = 0.5.
  const double E = 3, nu = 0.25, h = 0.5;
  // Isotropy needs G = E / (2 (1 + nu)) = 3 / 2.5 = 1.2. std::to_string keeps six decimals, which
  // is enough to pass 1.2 unchanged.
  auto copies = points({"1", "3", "3", "0.25", std::to_string(E / (2 * (1 + nu))), "0.5"});
  ElementWork work;
  std::array<double, 64> K{};
  std::array<double, 8> zero{};
  // The null pointers leave out forces and resultants, so only the stiffness is asked for. The
  // nodes run counter-clockwise from the lower left corner, the order the closed form assumes.
  work.evaluate(Shape::quad, {0, 2, 2, 0}, {0, 0, 2, 2}, copies.data(), zero.data(), K.data(), nullptr, nullptr);
  // The bilinear element's stiffness for nodes (-1,-1), (1,-1), (1,1), (-1,1), as in the
  // textbooks: E h / (1 - nu^2) times these, first row.
  const double k[8] = {0.5 - nu / 6,    0.125 + nu / 8,  -0.25 - nu / 12, -0.125 + 3 * nu / 8,
                       -0.25 + nu / 12, -0.125 - nu / 8, nu / 6,          0.125 - 3 * nu / 8};
  // 3 * 0.5 / (1 - 0.0625) = 1.6, so the first entry should be 1.6 * (0.5 - 0.25 / 6) = 0.7333.
  const double scale = E * h / (1 - nu * nu);
  for (int j = 0; j < 8; ++j) {
    SCOPED_TRACE("column " + std::to_string(j));
    EXPECT_NEAR(K[static_cast<std::size_t>(j)], scale * k[j], 1e-14 * scale);
  }
  // The closed form covers the first row; symmetry carries it over to the first column and ties
  // the remaining entries to each other.
  for (int i = 0; i < 8; ++i) {
    for (int j = 0; j < 8; ++j) {
      EXPECT_NEAR(K[static_cast<std::size_t>(8 * i + j)], K[static_cast<std::size_t>(8 * j + i)], 1e-14 * scale);
    }
  }
}

TEST_F(MembraneElement, TriangleIsBTransposeDBTimesArea) {
  const double E1 = 181e9, E2 = 10.3e9, nu = 0.28, G = 7.17e9, h = 0.002;
  auto copies = points({"1", "181e9", "10.3e9", "0.28", "7.17e9", "0.002"});
  // A triangle uses the first three coordinates; the fourth is a filler.
  const std::array<double, 4> x{0.1, 1.3, 0.4, 0};
  const std::array<double, 4> y{-0.2, 0.3, 0.9, 0};
  ElementWork work;
  std::array<double, 64> K{};
  std::array<double, 8> zero{};
  work.evaluate(Shape::triangle, x, y, copies.data(), zero.data(), K.data(), nullptr, nullptr);
  // 1.2 * 1.1 - 0.3 * 0.5 = 1.17, positive because the nodes run counter-clockwise. The area is
  // 0.585.
  const double twiceArea = (x[1] - x[0]) * (y[2] - y[0]) - (x[2] - x[0]) * (y[1] - y[0]);
  // b and c divided by twice the area are the x and y derivatives of the three shape functions.
  // Each set sums to zero, so a translation strains nothing: b = -0.6, 1.1, -0.5 and c = -0.9,
  // -0.3, 1.2.
  const double b[3] = {y[1] - y[2], y[2] - y[0], y[0] - y[1]};
  const double c[3] = {x[2] - x[1], x[0] - x[2], x[1] - x[0]};
  double B[3][6] = {};
  for (int a = 0; a < 3; ++a) {
    // Node a has its x displacement in column 2a and its y displacement in 2a + 1. The third row
    // adds both cross derivatives, which is the engineering shear strain.
    B[0][2 * a] = b[a] / twiceArea;
    B[1][2 * a + 1] = c[a] / twiceArea;
    B[2][2 * a] = c[a] / twiceArea;
    B[2][2 * a + 1] = b[a] / twiceArea;
  }
  // Reciprocity, nu21 E1 = nu E2, makes D symmetric.
  const double nu21 = nu * E2 / E1;
  const double D[3][3] = {{E1 * h / (1 - nu * nu21), nu21 * E1 * h / (1 - nu * nu21), 0},
                          {nu21 * E1 * h / (1 - nu * nu21), E2 * h / (1 - nu * nu21), 0},
                          {0, 0, G * h}};
  for (int i = 0; i < 6; ++i) {
    for (int j = 0; j < 6; ++j) {
      double expected = 0;
      for (int r = 0; r < 3; ++r) {
        for (int s = 0; s < 3; ++s) expected += B[r][i] * D[r][s] * B[s][j];
      }
      // The integrand is constant over the triangle, so the integral is the product times the
      // area. The thickness is already in D.
      expected *= 0.5 * twiceArea;
      SCOPED_TRACE("entry " + std::to_string(i) + ", " + std::to_string(j));
      // A triangle's matrix is packed 6 by 6 at the front of the array, so the row stride is 6,
      // not 8.
      EXPECT_NEAR(K[static_cast<std::size_t>(6 * i + j)], expected, 1e-12 * std::abs(D[0][0]));
    }
  }
}

TEST_F(MembraneElement, RigidBodyMotionsGiveNoForcesOrResultants) {
  auto copies = points({"1", "30", "12", "0.25", "5", "0.2"});
  struct Case {
    const char* name;
    Shape shape;
  };
  for (const Case& row : {Case{"quad", Shape::quad}, Case{"triangle", Shape::triangle}}) {
    SCOPED_TRACE(row.name);
    const std::array<double, 4> x{0.0, 2.0, 2.5, -0.3};
    const std::array<double, 4> y{0.0, 0.2, 1.9, 1.2};
    const int n = zdx::membrane::nodesOf(row.shape);
    // A translation (0.3, -0.7) and a small rotation 0.01 about the origin.
    std::array<double, 8> ue{};
    for (int a = 0; a < n; ++a) {
      // The rotation is the linear one, u = -0.01 y and v = 0.01 x, whose shear -0.01 + 0.01
      // cancels. True sines and cosines would leave second-order strains. Node 1 at (2, 0.2) moves
      // by (0.298, -0.68).
      ue[static_cast<std::size_t>(2 * a)] = 0.3 - 0.01 * y[static_cast<std::size_t>(a)];
      ue[static_cast<std::size_t>(2 * a + 1)] = -0.7 + 0.01 * x[static_cast<std::size_t>(a)];
    }
    ElementWork work;
    std::array<double, 8> force{};
    std::array<double, 12> resultants{};
    // Here the stiffness is the output left out, so forces and resultants have to come without it.
    work.evaluate(row.shape, x, y, copies.data(), ue.data(), nullptr, force.data(), resultants.data());
    for (int i = 0; i < 2 * n; ++i) EXPECT_NEAR(force[static_cast<std::size_t>(i)], 0.0, 1e-14);
    // Three resultants per integration point; four points fill the array of twelve.
    for (int i = 0; i < 3 * zdx::membrane::pointsOf(row.shape); ++i) {
      EXPECT_NEAR(resultants[static_cast<std::size_t>(i)], 0.0, 1e-14);
    }
  }
}

TEST_F(MembraneElement, EvaluatingElementsRequestsNoStorage) {
  auto copies = points({"1", "30", "12", "0.25", "5", "0.2"});
  ElementWork work;
  std::array<double, 64> K{};
  std::array<double, 8> force{};
  std::array<double, 12> resultants{};
  std::array<double, 8> ue{0.001, 0, 0.002, 0.001, 0, 0.003, 0.001, 0};
  // The first evaluation sizes every copy's deformation; after that nothing is requested.
  work.evaluate(Shape::quad, {0, 1, 1, 0}, {0, 0, 1, 1}, copies.data(), ue.data(), K.data(), force.data(),
                resultants.data());
  // Read after the first evaluation, so its one-time requests stay out of the comparison.
  const long before = allocations.load();
  for (int e = 0; e < 1000; ++e) {
    // A different shape from the first evaluation, with the triangle taking turns on the same work
    // object and sections, so changing geometry or element type must not request storage either.
    work.evaluate(Shape::quad, {0, 1, 1.1, 0}, {0, 0, 1, 1}, copies.data(), ue.data(), K.data(), force.data(),
                  resultants.data());
    work.evaluate(Shape::triangle, {0, 1, 1.1, 0}, {0, 0, 1, 1}, copies.data(), ue.data(), K.data(), force.data(),
                  resultants.data());
  }
  EXPECT_EQ(allocations.load(), before);
  // The count sees the plug-in's requests: a copy of a section is one (its deformation is inside
  // it, its constants shared).
  zdx::Section* extra = copies[0]->clone();
  // Guards against an empty success: if the plug-in's requests bypassed the counter, the equality
  // above would hold whatever the plug-in did.
  EXPECT_GE(allocations.load(), before + 1);
  // This clone is not in the fixture's list, so it is deleted here.
  delete static_cast<TaggedObject*>(extra);
}

TEST(MembraneElementOrder, ANonSymmetricTangentEntersAsRowsAndColumns) {
  // A test double whose tangent is K(i, j) = 10 i + j + 1 and whose resultant is K e: the
  // triangle's stiffness is B^T D B A with D the membrane block read row by row (a transposed or
  // permuted copy gives another matrix), its forces K ue, and its point resultants D B ue.
  zdx::CapturingStream stream;
  std::string error;
  auto library = zdx::PluginLibrary::open(SKEWED_PLUGIN_FILE, error);
  ASSERT_NE(library, nullptr) << error;
  SectionCommandFunction command = library->sectionCommand("Skewed", error);
  ASSERT_NE(command, nullptr) << error;
  library->bind(stream, zdx::readInts, zdx::readDoubles, zdx::remainingArgs);
  zdx::CommandWords words({"3"});
  words.activate();
  zdx::Section* original = zdx::asSection(command());
  zdx::CommandWords::deactivate();
  ASSERT_NE(original, nullptr);
  // One section is enough for the triangle's single point; the null slots must not be read.
  std::array<zdx::Section*, 4> copies{original->clone(), nullptr, nullptr, nullptr};

  const std::array<double, 4> x{0.1, 1.3, 0.4, 0};
  const std::array<double, 4> y{-0.2, 0.3, 0.9, 0};
  const std::array<double, 8> ue{0.01, -0.02, 0.03, 0.005, -0.01, 0.02, 0, 0};
  ElementWork work;
  std::array<double, 64> K{};
  std::array<double, 8> force{};
  std::array<double, 12> resultants{};
  work.evaluate(Shape::triangle, x, y, copies.data(), ue.data(), K.data(), force.data(), resultants.data());

  const double twiceArea = (x[1] - x[0]) * (y[2] - y[0]) - (x[2] - x[0]) * (y[1] - y[0]);
  const double b[3] = {y[1] - y[2], y[2] - y[0], y[0] - y[1]};
  const double c[3] = {x[2] - x[1], x[0] - x[2], x[1] - x[0]};
  double B[3][6] = {};
  for (int a = 0; a < 3; ++a) {
    B[0][2 * a] = b[a] / twiceArea;
    B[1][2 * a + 1] = c[a] / twiceArea;
    B[2][2 * a] = c[a] / twiceArea;
    B[2][2 * a + 1] = b[a] / twiceArea;
  }
  // The formula with i as row: K(0, 1) = 2 but K(1, 0) = 11, so swapping rows and columns shows at
  // once.
  const double D[3][3] = {{1, 2, 3}, {11, 12, 13}, {21, 22, 23}};
  double strain[3] = {};
  for (int r = 0; r < 3; ++r) {
    // Gives about 0.02735, 0.03462 and -0.01923, so the first resultant is 0.0455 / 1.17 =
    // 0.03889.
    for (int j = 0; j < 6; ++j) strain[r] += B[r][j] * ue[static_cast<std::size_t>(j)];
  }
  for (int r = 0; r < 3; ++r) {
    double expected = 0;
    for (int s = 0; s < 3; ++s) expected += D[r][s] * strain[s];
    EXPECT_NEAR(resultants[static_cast<std::size_t>(r)], expected, 1e-12) << "resultant " << r;
  }
  for (int i = 0; i < 6; ++i) {
    double expectedForce = 0;
    for (int j = 0; j < 6; ++j) {
      double expected = 0;
      for (int r = 0; r < 3; ++r) {
        for (int s = 0; s < 3; ++s) expected += B[r][i] * D[r][s] * B[s][j];
      }
      expected *= 0.5 * twiceArea;
      // The force is summed from the expected stiffness, not the computed one, so an error in K
      // cannot hide an error in the forces.
      expectedForce += expected * ue[static_cast<std::size_t>(j)];
      EXPECT_NEAR(K[static_cast<std::size_t>(6 * i + j)], expected, 1e-12) << "entry " << i << ", " << j;
    }
    EXPECT_NEAR(force[static_cast<std::size_t>(i)], expectedForce, 1e-12) << "force " << i;
  }
  // Both are deleted before the local library goes out of scope.
  delete static_cast<TaggedObject*>(copies[0]);
  delete static_cast<TaggedObject*>(original);
}

TEST(MembraneGeometry, ZeroNegativeAndNonConvexElementsAreFound) {
  struct Case {
    const char* name;
    Shape shape;
    std::array<double, 4> x, y;
    // Whether the smallest Jacobian must be positive.
    bool sound;
  };
  const Case cases[] = {
      {"square", Shape::quad, {0, 1, 1, 0}, {0, 0, 1, 1}, true},
      {"clockwise square", Shape::quad, {0, 0, 1, 1}, {0, 1, 1, 0}, false},
      {"flat quad", Shape::quad, {0, 1, 2, 3}, {0, 0, 0, 0}, false},
      {"non-convex quad", Shape::quad, {0, 2, 0.5, 0}, {0, 0, 0.5, 2}, false},
      {"triangle", Shape::triangle, {0, 1, 0, 0}, {0, 0, 1, 0}, true},
      {"clockwise triangle", Shape::triangle, {0, 0, 1, 0}, {0, 1, 0, 0}, false},
      {"collinear triangle", Shape::triangle, {0, 1, 2, 0}, {0, 1, 2, 0}, false},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    // The comparison is strict because flat and collinear elements give zero. The non-convex quad
    // has a positive area of 1, but at its corner (0.5, 0.5) the cross product of the edges is -2,
    // so an area test alone would accept it.
    EXPECT_EQ(zdx::membrane::smallestJacobian(row.shape, row.x, row.y) > 0, row.sound);
  }
}

}  // namespace

namespace {

// The textbook mass matrices: a rectangle a x b, rho h a b / 36 [4 2 1 2; 2 4 2 1; 1 2 4 2;
// 2 1 2 4] (consistent) or a quarter of the mass at each corner (lumped); a triangle of area A,
// rho h A / 12 [2 1 1; 1 2 1; 1 1 2] or a third at each corner.
struct MassCase {
  Shape shape;
  zdx::membrane::MassKind kind;
  std::array<double, 4> x, y;
  double area;
  // Row by row, n by n for n nodes; a triangle fills the first nine entries and leaves the rest
  // zero.
  std::array<double, 16> unit;  // the matrix divided by rho h area
};

}  // namespace

TEST_F(MembraneElement, MassMatchesTheClosedForms) {
  using zdx::membrane::MassKind;
  // 3.2, the mass per unit area, from the density and thickness passed to points() below.
  const double rhoH = 1600 * 0.002;
  const double q = 1.0 / 36, t = 1.0 / 12;
  const MassCase cases[] = {
      {Shape::quad,
       MassKind::consistent,
       {0.5, 2.5, 2.5, 0.5},
       {1, 1, 1.5, 1.5},
       1.0,
       {4 * q, 2 * q, q, 2 * q, 2 * q, 4 * q, 2 * q, q, q, 2 * q, 4 * q, 2 * q, 2 * q, q, 2 * q, 4 * q}},
      {Shape::quad,
       MassKind::lumped,
       {0.5, 2.5, 2.5, 0.5},
       {1, 1, 1.5, 1.5},
       1.0,
       {0.25, 0, 0, 0, 0, 0.25, 0, 0, 0, 0, 0.25, 0, 0, 0, 0, 0.25}},
      {Shape::triangle,
       MassKind::consistent,
       {0.1, 1.3, 0.4, 0},
       {-0.2, 0.3, 0.9, 0},
       0.585,
       {2 * t, t, t, t, 2 * t, t, t, t, 2 * t}},
      {Shape::triangle,
       MassKind::lumped,
       {0.1, 1.3, 0.4, 0},
       {-0.2, 0.3, 0.9, 0},
       0.585,
       {1.0 / 3, 0, 0, 0, 1.0 / 3, 0, 0, 0, 1.0 / 3}},
  };
  // The seventh word is the density, which the stiffness tests leave out.
  auto copies = points({"1", "181e9", "10.3e9", "0.28", "7.17e9", "0.002", "1600"});
  for (const MassCase& c : cases) {
    SCOPED_TRACE(std::string(c.shape == Shape::quad ? "quad " : "triangle ") +
                 (c.kind == MassKind::lumped ? "lumped" : "consistent"));
    std::array<double, 16> m{};
    // The two ones are the element number and the section tag, which a refusal names in its
    // message.
    zdx::membrane::elementMass(c.shape, c.x, c.y, copies.data(), c.kind, 1, 1, m.data());
    // One entry per pair of nodes, not per pair of unknowns, hence n by n and not 2n by 2n.
    const std::size_t n = c.shape == Shape::quad ? 4 : 3;
    for (std::size_t i = 0; i < n * n; ++i) {
      EXPECT_NEAR(m[i], c.unit[i] * rhoH * c.area, 1e-15 * rhoH * c.area) << "entry " << i;
    }
  }
}

TEST_F(MembraneElement, MassOfASkewQuadKeepsItsTotalAndRowSums) {
  // No closed form entry by entry, but the whole mass is rho h times the area, and the lumped
  // diagonal is the consistent matrix's row sums, all positive.
  using zdx::membrane::MassKind;
  auto copies = points({"1", "181e9", "10.3e9", "0.28", "7.17e9", "0.002", "1600"});
  const std::array<double, 4> x{0, 2, 2.5, -0.3};
  const std::array<double, 4> y{0, 0.2, 1.4, 1.1};
  // The shoelace area of the quadrilateral.
  double area = 0;
  // The index wraps from the last corner to the first. The sum is 2.735, so the whole mass should
  // be 3.2 * 2.735 = 8.752.
  for (std::size_t a = 0; a < 4; ++a) area += 0.5 * (x[a] * y[(a + 1) % 4] - x[(a + 1) % 4] * y[a]);
  std::array<double, 16> consistent{};
  std::array<double, 16> lumped{};
  zdx::membrane::elementMass(Shape::quad, x, y, copies.data(), MassKind::consistent, 1, 1, consistent.data());
  zdx::membrane::elementMass(Shape::quad, x, y, copies.data(), MassKind::lumped, 1, 1, lumped.data());
  double total = 0;
  for (std::size_t a = 0; a < 4; ++a) {
    double row = 0;
    for (std::size_t b = 0; b < 4; ++b) {
      row += consistent[4 * a + b];
      // Exact equality: the two halves must agree to the last bit, not just within rounding.
      EXPECT_EQ(consistent[4 * a + b], consistent[4 * b + a]);
      if (a != b) {
        EXPECT_EQ(lumped[4 * a + b], 0.0);
      }
    }
    // Lumping moves a row's mass onto its diagonal, so the total is kept.
    EXPECT_NEAR(lumped[4 * a + a], row, 1e-15 * 3.2 * area);
    EXPECT_GT(lumped[4 * a + a], 0.0);
    total += row;
  }
  EXPECT_NEAR(total, 3.2 * area, 1e-14 * 3.2 * area);
}

TEST_F(MembraneElement, MassRefusesASectionWithoutAFiniteDensity) {
  // A section made without rho answers an area density of 0; one with rho nan answers NaN.
  struct Case {
    const char* tag;
    const char* rho;  // none when empty
    const char* message;
  };
  const Case cases[] = {
      {"7", "", "section 7 (element 3) has no mass"},
      {"8", "nan", "section 8 (element 3) has an area density that is not finite"},
      {"9", "-5", "section 9 (element 3) has no mass"},
  };
  for (const Case& c : cases) {
    const std::string message = c.message;
    std::vector<std::string> words{c.tag, "181e9", "10.3e9", "0.28", "7.17e9", "0.002"};
    // With no density the word is left out altogether; an empty word would still be an argument.
    if (*c.rho != 0) words.emplace_back(c.rho);
    auto copies = points(words);
    std::array<double, 16> m{};
    try {
      zdx::membrane::elementMass(Shape::quad, {0, 1, 1, 0}, {0, 0, 1, 1}, copies.data(),
                                 zdx::membrane::MassKind::consistent, 3, std::stoi(c.tag), m.data());
      // Reached only if nothing was thrown. An exception of another type is not caught here and
      // fails the test through the framework.
      ADD_FAILURE() << "not refused: " << message;
    } catch (const zdx::membrane::ModelError& refused) {
      // A substring search, so the message may carry more text around the expected part. A
      // negative density, -5 * 0.002 = -0.01 per area, is reported like a missing one.
      EXPECT_NE(std::string(refused.what()).find(message), std::string::npos) << refused.what();
    }
  }
}
