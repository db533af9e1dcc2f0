// The batch loop of the Python module (python/Batch.h) on sections of the built plug-in: every row
// against a single evaluation bit for bit, over the shapes of output that take different paths
// (aligned pairs, unaligned blocks, blocks streamed past the cache) and inputs of any strides. The
// same file is built twice: with the pairwise stores where the compiler has them, and with the
// portable path that every other machine builds.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "history/HistoryTestSupport.h"
#include "host/session/ScriptError.h"
#include "matrix/ID.h"
#include "matrix/Matrix.h"
#include "matrix/Vector.h"
#include "python/Batch.h"
#include "section/SectionForceDeformation.h"

namespace {

using historytest::bits;
using historytest::Plugin;

constexpr int width = 8;

std::vector<double> someRows(std::int64_t count, unsigned seed) {
  std::mt19937_64 random(seed);
  std::normal_distribution<double> strain(0.0, 1e-3);
  const double special[] = {0.0,
                            -0.0,
                            1.0,
                            -1.0,
                            std::numeric_limits<double>::infinity(),
                            -std::numeric_limits<double>::infinity(),
                            std::nan(""),
                            -std::nan(""),
                            1e-310,
                            -1e300};
  std::vector<double> rows(static_cast<std::size_t>(count) * width);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    rows[i] = i % 11 == 3 ? special[(i / 11) % std::size(special)] : strain(random);
  }
  return rows;
}

zdx::python::StridedRows contiguous(const std::vector<double>& rows) {
  zdx::python::StridedRows view;
  view.base = reinterpret_cast<const char*>(rows.data());
  view.rowStride = width * static_cast<std::ptrdiff_t>(sizeof(double));
  view.columnStride = sizeof(double);
  view.rows = static_cast<std::int64_t>(rows.size() / width);
  return view;
}

// Row `row` of the batch against trial, resultant and tangent called one by one.
void expectSingleCallsAgree(zdx::Section& section, const zdx::python::StridedRows& in, const double* resultants,
                            const double* tangents, std::int64_t row) {
  Vector trial(width);
  for (int j = 0; j < width; ++j) trial(j) = in.at(row, j);
  ASSERT_EQ(section.setTrialSectionDeformation(trial), 0);
  const Vector& resultant = section.getResultant();
  for (int j = 0; j < width; ++j) {
    ASSERT_EQ(bits(resultants[row * width + j]), bits(resultant(j))) << "row " << row << ", component " << j;
  }
  if (tangents == nullptr) return;
  const Matrix& tangent = section.getSectionTangent();
  for (int i = 0; i < width; ++i) {
    for (int j = 0; j < width; ++j) {
      ASSERT_EQ(bits(tangents[(row * width + i) * width + j]), bits(tangent(i, j)))
          << "row " << row << ", entry " << i << ", " << j;
    }
  }
}

// A section whose tangent is not symmetric (entry i, j is 100 i + j + the first deformation), so
// that a block handed out column by column instead of row by row shows. Its first deformation 99
// fails the trial with status -1, and 98 answers a resultant of one value.
class Skewed : public SectionForceDeformation {
 public:
  Skewed() : SectionForceDeformation(5, 0) {}
  void describe(OutputStream&, int) override {}
  int sendSelf(int, DataChannel&) override { return -1; }
  int recvSelf(int, DataChannel&, ObjectBroker&) override { return -1; }
  int setTrialSectionDeformation(const Vector& given) override {
    if (given.size == width && given(0) == 99.0) return -1;
    deformation = given;
    return 0;
  }
  const Vector& getDeformation() override { return deformation; }
  const Vector& getResultant() override {
    if (deformation.size > 0 && deformation(0) == 98.0) return single;
    for (int i = 0; i < width; ++i) resultant(i) = 2.0 * (i < deformation.size ? deformation(i) : 0.0) + i;
    return resultant;
  }
  const Matrix& getSectionTangent() override {
    for (int i = 0; i < width; ++i) {
      for (int j = 0; j < width; ++j) tangent(i, j) = 100.0 * i + j + deformation(0);
    }
    return tangent;
  }
  const Matrix& getInitialTangent() override { return tangent; }
  int commitTrial() override { return 0; }
  int revertToCommitted() override { return 0; }
  int revertToInitial() override { return 0; }
  SectionForceDeformation* clone() override { return nullptr; }
  const ID& getComponentCodes() override { return codes; }
  int getComponentCount() override { return width; }

  zdx::Section& asHostSees() { return *zdx::asSection(static_cast<TaggedObject*>(this)); }

 private:
  Vector deformation{width};
  Vector resultant{width};
  Vector single{1};
  Matrix tangent{width, width};
  ID codes{width};
};

TEST(Batch, TangentBlocksAreRowByRowAlsoWhenNotSymmetric) {
  for (const std::size_t offset : {0, 1}) {
    Skewed skewed;
    std::vector<double> rows = someRows(20, 5);
    for (std::size_t row = 0; row < 20; ++row) rows[row * width] = static_cast<double>(row);
    std::vector<double> resultants(rows.size()), store(rows.size() * width + 1);
    zdx::python::evaluateRows("evaluate", 5, skewed.asHostSees(), contiguous(rows), resultants.data(),
                              store.data() + offset);
    const double* tangents = store.data() + offset;
    for (std::size_t row = 0; row < 20; ++row) {
      for (std::size_t i = 0; i < width; ++i) {
        EXPECT_EQ(bits(resultants[row * width + i]), bits(2.0 * rows[row * width + i] + static_cast<double>(i)));
        for (std::size_t j = 0; j < width; ++j) {
          EXPECT_EQ(tangents[(row * width + i) * width + j],
                    100.0 * static_cast<double>(i) + static_cast<double>(j) + static_cast<double>(row))
              << "offset " << offset << ", row " << row << ", entry " << i << ", " << j;
        }
      }
    }
  }
}

// (first deformation of the failing row, the message)
class BatchFailure : public testing::TestWithParam<std::pair<double, const char*>> {};

TEST_P(BatchFailure, NamesTheSectionAndPutsTheDeformationBack) {
  Skewed skewed;
  Vector held(width);
  held(0) = -0.0, held(7) = 7.0;
  ASSERT_EQ(skewed.setTrialSectionDeformation(held), 0);
  std::vector<double> rows = someRows(10, 8);
  rows[6 * width] = GetParam().first;
  std::vector<double> resultants(rows.size());
  try {
    zdx::python::evaluateRows("evaluate", 5, skewed.asHostSees(), contiguous(rows), resultants.data(), nullptr);
    ADD_FAILURE() << "no failure";
  } catch (const zdx::session::ScriptError& failure) {
    EXPECT_STREQ(failure.what(), GetParam().second);
  }
  const Vector& back = skewed.getDeformation();
  ASSERT_EQ(back.size, width);
  EXPECT_EQ(bits(back(0)), bits(-0.0));
  EXPECT_EQ(back(7), 7.0);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, BatchFailure,
    testing::Values(std::pair{99.0, "evaluate: setting the trial deformation of section 5 failed with status -1"},
                    std::pair{98.0,
                              "evaluate: section 5 answered a resultant of another size than its components"}),
    [](const auto& shown) { return shown.param.first == 99.0 ? std::string("status") : std::string("size"); });

struct Shape {
  const char* name;
  std::int64_t rows;
  bool tangents;
  std::size_t tangentOffset;  // doubles before the first block: 1 leaves the blocks unaligned
  bool reversed;              // rows read last to first, columns through a stride of two
};

class BatchRows : public testing::TestWithParam<Shape> {};

TEST_P(BatchRows, EveryRowEqualsSingleCallsBitForBit) {
  const Shape shape = GetParam();
  auto section = Plugin::instance().make({"7", "30", "12", "0.25", "5", "0.2", "2.4"});
  // Each value written twice, so that a stride of two doubles reads every other one.
  const std::vector<double> values = someRows(shape.rows * 2, 20);
  std::vector<double> rows(values.begin(), values.begin() + shape.rows * width);
  zdx::python::StridedRows in = contiguous(rows);
  std::vector<double> wide;
  if (shape.reversed) {
    wide.resize(rows.size() * 2);
    for (std::size_t i = 0; i < rows.size(); ++i) wide[2 * i] = rows[i];
    in.rowStride = -2 * width * static_cast<std::ptrdiff_t>(sizeof(double));
    in.columnStride = 2 * sizeof(double);
    in.base = reinterpret_cast<const char*>(wide.data() + (shape.rows - 1) * 2 * width);
  }
  std::vector<double> resultants(static_cast<std::size_t>(shape.rows) * width, -1.0);
  std::vector<double> tangentStore(static_cast<std::size_t>(shape.rows) * width * width + 2, -1.0);
  double* tangents = shape.tangents ? tangentStore.data() + shape.tangentOffset : nullptr;

  zdx::python::evaluateRows("evaluate", 7, *section, in, resultants.data(), tangents);

  for (std::int64_t row = 0; row < shape.rows; ++row) {
    expectSingleCallsAgree(*section, in, resultants.data(), tangents, row);
  }
  if (shape.tangents) {
    // Nothing written before the first block or after the last.
    for (std::size_t i = 0; i < shape.tangentOffset; ++i) EXPECT_EQ(tangentStore[i], -1.0);
    EXPECT_EQ(tangentStore.back(), -1.0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, BatchRows,
    testing::Values(Shape{"one", 1, true, 0, false}, Shape{"resultants", 300, false, 0, false},
                    Shape{"pairs", 300, true, 0, false}, Shape{"unaligned_blocks", 300, true, 1, false},
                    Shape{"any_strides", 300, true, 0, true},
                    // More than 2^19 tangent values: written past the cache.
                    Shape{"streamed", 9000, true, 0, false}, Shape{"streamed_unaligned", 9000, true, 1, true}),
    [](const testing::TestParamInfo<Shape>& shown) { return std::string(shown.param.name); });

TEST(Batch, TheTrialDeformationIsPutBackAlsoWhenAPauseStopsIt) {
  auto section = Plugin::instance().make({"7", "30", "12", "0.25", "5", "0.2", "2.4"});
  Vector held(3);
  held(0) = 1.0, held(1) = -0.0, held(2) = 3.0;
  ASSERT_EQ(section->setTrialSectionDeformation(held), 0);
  const std::vector<double> rows = someRows(100, 3);
  std::vector<double> resultants(rows.size()), tangents(rows.size() * width);
  int pauses = 0;
  zdx::python::Pause pause;
  pause.context = &pauses;
  pause.interval = 16;
  pause.call = [](void* context) {
    if (++*static_cast<int*>(context) == 3) throw std::runtime_error("interrupted");
  };
  EXPECT_THROW(zdx::python::evaluateRows("evaluate", 7, *section, contiguous(rows), resultants.data(),
                                         tangents.data(), pause),
               std::runtime_error);
  // Paused after 16 and 32 rows; the third pause, after 48, stopped it.
  EXPECT_EQ(pauses, 3);
  const Vector& back = section->getDeformation();
  ASSERT_EQ(back.size, 3);
  EXPECT_EQ(bits(back(0)), bits(1.0));
  EXPECT_EQ(bits(back(1)), bits(-0.0));
  EXPECT_EQ(bits(back(2)), bits(3.0));
  for (std::int64_t row = 0; row < 48; ++row) {
    expectSingleCallsAgree(*section, contiguous(rows), resultants.data(), tangents.data(), row);
  }
}

}  // namespace
