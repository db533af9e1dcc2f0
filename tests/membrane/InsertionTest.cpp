// Element matrices added into the matrix's arrays against the same matrices added by PETSc's
// MatSetValues: the same pattern and the same sums bit for bit (signed zeros and NaN included),
// and the faults that must be refused rather than written somewhere else.
#include <petscmat.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <set>
#include <vector>

#include "host/membrane/Insertion.h"
#include "host/membrane/Model.h"
#include "host/membrane/System.h"

namespace {

using zdx::membrane::ElementVisitor;
using zdx::membrane::Insertion;
using zdx::membrane::ModelError;
using zdx::membrane::stiffnessPattern;

// A small mixed mesh of node numbers, corners in no particular order: quadrilaterals and
// triangles, a node shared by many elements, and an element that repeats an earlier one's nodes.
const std::vector<std::vector<PetscInt>> meshNodes{{0, 1, 5, 4}, {1, 2, 6, 5}, {6, 2, 3, 7},   {4, 5, 9, 8},
                                                   {5, 6, 10},   {5, 10, 9},   {10, 6, 7, 11}, {9, 10, 11},
                                                   {8, 9, 11},   {0, 1, 5, 4}};
constexpr PetscInt nodeCount = 12;

std::vector<PetscInt> rowsOf(const std::vector<PetscInt>& nodes) {
  std::vector<PetscInt> rows;
  for (const PetscInt node : nodes) {
    rows.push_back(2 * node);
    rows.push_back(2 * node + 1);
  }
  return rows;
}

// Element values that tell every first contribution from a sum: signed zeros, a quiet NaN with
// a payload of its own, values that round when added, and an element whose entries are all -0.0.
std::vector<double> valuesOf(std::size_t element, std::size_t size) {
  std::vector<double> values(size * size);
  std::uint64_t state = 0x9e3779b97f4a7c15ULL * (element + 1);
  for (std::size_t i = 0; i < values.size(); ++i) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    const auto draw = static_cast<double>(state >> 11) / 9007199254740992.0;
    values[i] = element == 3 ? -0.0 : (draw - 0.5) * std::pow(10.0, static_cast<double>(i % 7) - 3);
    if (element == 0 && i == 1) values[i] = -0.0;
  }
  if (element == 5) {
    const std::uint64_t bits = 0x7ff8000000000123ULL;
    std::memcpy(&values[2], &bits, sizeof bits);
  }
  return values;
}

// An element's rows and values as they are added: element 6 gives its unknowns in reverse
// order, so that no node's pair comes as 2 g, 2 g + 1.
struct Added {
  std::vector<PetscInt> rows;
  std::vector<double> values;
};
Added added(std::size_t element) {
  Added a{rowsOf(meshNodes[element]), {}};
  const std::size_t size = a.rows.size();
  const auto values = valuesOf(element, size);
  if (element != 6) {
    a.values = values;
    return a;
  }
  std::vector<PetscInt> reversed(a.rows.rbegin(), a.rows.rend());
  a.values.resize(size * size);
  for (std::size_t i = 0; i < size; ++i) {
    for (std::size_t j = 0; j < size; ++j) a.values[i * size + j] = values[(size - 1 - i) * size + (size - 1 - j)];
  }
  a.rows = reversed;
  return a;
}

// The row lengths of the mesh's pattern, counted by brute force.
std::vector<PetscInt> rowLengths() {
  std::vector<std::set<PetscInt>> neighbours(nodeCount);
  for (const auto& element : meshNodes) {
    for (const PetscInt a : element)
      neighbours[static_cast<std::size_t>(a)].insert(element.begin(), element.end());
  }
  std::vector<PetscInt> lengths;
  for (const auto& set : neighbours) {
    lengths.push_back(2 * static_cast<PetscInt>(set.size()));
    lengths.push_back(2 * static_cast<PetscInt>(set.size()));
  }
  return lengths;
}

const auto everyElement = [](const ElementVisitor& visit) {
  for (const auto& element : meshNodes) {
    const auto rows = rowsOf(element);
    visit(static_cast<int>(rows.size()), rows.data());
  }
};

Mat byMatSetValues() {
  const auto lengths = rowLengths();
  Mat matrix = nullptr;
  MatCreate(PETSC_COMM_WORLD, &matrix);
  MatSetSizes(matrix, 2 * nodeCount, 2 * nodeCount, 2 * nodeCount, 2 * nodeCount);
  MatSetType(matrix, MATAIJ);
  MatSetBlockSize(matrix, 2);
  MatSeqAIJSetPreallocation(matrix, 0, lengths.data());
  for (std::size_t e = 0; e < meshNodes.size(); ++e) {
    const Added a = added(e);
    const auto size = static_cast<PetscInt>(a.rows.size());
    EXPECT_EQ(MatSetValues(matrix, size, a.rows.data(), size, a.rows.data(), a.values.data(), ADD_VALUES), 0);
  }
  MatAssemblyBegin(matrix, MAT_FINAL_ASSEMBLY);
  MatAssemblyEnd(matrix, MAT_FINAL_ASSEMBLY);
  return matrix;
}

Mat byInsertion() {
  const auto lengths = rowLengths();
  const std::vector<PetscInt> none(lengths.size(), 0);
  Mat matrix = stiffnessPattern(2 * nodeCount, 0, 2 * nodeCount, lengths, none, everyElement);
  Insertion insertion(matrix);
  for (std::size_t e = 0; e < meshNodes.size(); ++e) {
    const Added a = added(e);
    insertion.add(static_cast<int>(a.rows.size()), a.rows.data(), a.values.data());
  }
  insertion.finish();
  return matrix;
}

TEST(Insertion, GivesMatSetValuesSumsBitForBit) {
  Mat reference = byMatSetValues();
  Mat inserted = byInsertion();
  PetscInt blockSize = 0;
  MatGetBlockSize(inserted, &blockSize);
  EXPECT_EQ(blockSize, 2);
  int negativeZeros = 0;
  int nans = 0;
  for (PetscInt row = 0; row < 2 * nodeCount; ++row) {
    PetscInt n = 0;
    PetscInt m = 0;
    const PetscInt* columns = nullptr;
    const PetscInt* expectedColumns = nullptr;
    const PetscScalar* values = nullptr;
    const PetscScalar* expectedValues = nullptr;
    MatGetRow(reference, row, &m, &expectedColumns, &expectedValues);
    const std::vector<PetscInt> wantColumns(expectedColumns, expectedColumns + m);
    const std::vector<PetscScalar> wantValues(expectedValues, expectedValues + m);
    MatRestoreRow(reference, row, &m, &expectedColumns, &expectedValues);
    MatGetRow(inserted, row, &n, &columns, &values);
    ASSERT_EQ(static_cast<std::size_t>(n), wantColumns.size()) << "row " << row;
    for (PetscInt k = 0; k < n; ++k) {
      EXPECT_EQ(columns[k], wantColumns[static_cast<std::size_t>(k)]) << "row " << row;
      EXPECT_EQ(std::memcmp(&values[k], &wantValues[static_cast<std::size_t>(k)], sizeof(double)), 0)
          << "row " << row << ", column " << columns[k] << ": " << values[k] << " against "
          << wantValues[static_cast<std::size_t>(k)];
      negativeZeros += values[k] == 0 && std::signbit(values[k]) ? 1 : 0;
      nans += std::isnan(values[k]) ? 1 : 0;
    }
    MatRestoreRow(inserted, row, &n, &columns, &values);
  }
  // The fixture holds what it is meant to: entries left at -0.0 and a NaN carried through.
  EXPECT_GT(negativeZeros, 0);
  EXPECT_GT(nans, 0);
  MatDestroy(&reference);
  MatDestroy(&inserted);
}

TEST(Insertion, RefusesWhatWouldLandOutsideThePattern) {
  const auto lengths = rowLengths();
  const std::vector<PetscInt> none(lengths.size(), 0);
  Mat matrix = stiffnessPattern(2 * nodeCount, 0, 2 * nodeCount, lengths, none, everyElement);
  {
    Insertion insertion(matrix);
    // Nodes 0 and 11 share no element.
    const auto rows = rowsOf({0, 11});
    const std::vector<double> values(16, 1.0);
    EXPECT_THROW(insertion.add(4, rows.data(), values.data()), ModelError);
  }
  MatDestroy(&matrix);

  struct Case {
    const char* what;
    std::vector<PetscInt> rows;
    std::vector<PetscInt> lengths;
  };
  const std::vector<Case> cases{
      {"a node's unknowns not a pair", {0, 2, 3, 4}, {4, 4, 4, 4, 4, 4}},
      {"an odd count of unknowns", {0, 1, 2}, {4, 4, 4, 4, 4, 4}},
      {"more columns than counted", {0, 1, 2, 3, 4, 5}, {4, 4, 4, 4, 4, 4}},
  };
  for (const auto& c : cases) {
    const auto visitor = [&c](const ElementVisitor& visit) {
      visit(static_cast<int>(c.rows.size()), c.rows.data());
    };
    const std::vector<PetscInt> zero(c.lengths.size(), 0);
    EXPECT_THROW(stiffnessPattern(6, 0, 6, c.lengths, zero, visitor), ModelError) << c.what;
  }
}

}  // namespace

// Open MPI's components allocate while MPI starts and are unloaded before the leak check: the
// full unwinder still names libmpi under their frames, as the suppressions expect.
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  zdx::membrane::initializePetsc({});
  const int result = RUN_ALL_TESTS();
  zdx::membrane::finalizePetsc();
  return result;
}
