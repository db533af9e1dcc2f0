// Shared pieces of the framework tests: a fixture that captures the library's messages, a small
// section whose results a test sets by hand, and helpers to compare containers.
#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "boundary/services/ErrorStream.h"
#include "host/testing/CapturingStream.h"
#include "matrix/ID.h"
#include "matrix/Matrix.h"
#include "matrix/Storage.h"
#include "matrix/Vector.h"
#include "section/SectionForceDeformation.h"

namespace framework_test {

// Every library message goes to `errors` while a test runs; the storage failure plan is cleared
// afterwards whatever the test did.
class MessageCapture : public ::testing::Test {
 protected:
  void SetUp() override { plenarix::bindErrorStream(&errors); }
  void TearDown() override {
    plenarix::storage::clearFailurePlan();
    plenarix::bindErrorStream(nullptr);
  }

  std::string messages() const { return errors.written(); }

  // How often `text` occurs in what was written.
  int occurrences(const std::string& text) const {
    const std::string all = messages();
    int count = 0;
    for (std::size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) {
      ++count;
    }
    return count;
  }

  zdx::CapturingStream errors;
};

inline constexpr const char* notImplemented = "Matrix::Solve - not implemented in dll\n";

inline std::uint64_t bits(double value) { return std::bit_cast<std::uint64_t>(value); }

inline Vector makeVector(std::initializer_list<double> values) {
  Vector v(static_cast<int>(values.size()));
  int i = 0;
  for (const double value : values) v(i++) = value;
  return v;
}

// Rows of values, written row by row.
inline Matrix makeMatrix(std::initializer_list<std::initializer_list<double>> rows) {
  const int rowCount = static_cast<int>(rows.size());
  const int colCount = rowCount == 0 ? 0 : static_cast<int>(rows.begin()->size());
  Matrix m(rowCount, colCount);
  int i = 0;
  for (const auto& row : rows) {
    int j = 0;
    for (const double value : row) m(i, j++) = value;
    ++i;
  }
  return m;
}

inline std::vector<double> entries(const Vector& v) {
  return std::vector<double>(v.data, v.data + (v.size > 0 ? v.size : 0));
}

// The stored entries, in storage (column) order, as bit patterns: equal only when every sign of
// zero and every NaN agrees too.
inline std::vector<std::uint64_t> entryBits(const Matrix& m) {
  std::vector<std::uint64_t> out;
  for (int k = 0; k < m.elementCount; ++k) out.push_back(bits(m.data[k]));
  return out;
}

inline std::vector<std::uint64_t> entryBits(const Vector& v) {
  std::vector<std::uint64_t> out;
  for (int k = 0; k < v.size; ++k) out.push_back(bits(v.data[k]));
  return out;
}

// A section of any order whose deformation, resultant, tangents and codes are plain members that
// a test sets. Every operation that the defaults may call is logged, in call order; the defaults
// themselves are logged and then run unchanged.
class TestSection : public SectionForceDeformation {
 public:
  explicit TestSection(int componentOrder, int sectionTag = 3)
      : SectionForceDeformation(sectionTag, 0),
        order(componentOrder),
        deformation(componentOrder),
        resultant(componentOrder),
        tangent(componentOrder, componentOrder),
        initialTangent(componentOrder, componentOrder),
        codes(componentOrder) {}

  void describe(OutputStream&, int) override {}
  const char* getClassTypeName() const override {
    log.push_back("getClassTypeName");
    return "TestSection";
  }
  int sendSelf(int, DataChannel&) override { return 0; }
  int recvSelf(int, DataChannel&, ObjectBroker&) override { return 0; }

  int setTrialSectionDeformation(const Vector& value) override {
    deformation = value;
    return 0;
  }
  const Vector& getDeformation() override { return logged("getDeformation", deformation); }
  const Vector& getResultant() override { return logged("getResultant", resultant); }
  const Matrix& getSectionTangent() override { return logged("getSectionTangent", tangent); }
  const Matrix& getInitialTangent() override { return logged("getInitialTangent", initialTangent); }
  int commitTrial() override { return 0; }
  int revertToCommitted() override { return 0; }
  int revertToInitial() override { return 0; }
  SectionForceDeformation* clone() override { return nullptr; }
  const ID& getComponentCodes() override { return logged("getComponentCodes", codes); }
  int getComponentCount() override {
    log.push_back("getComponentCount");
    return order;
  }

  const Matrix& getSectionFlexibility() override {
    log.push_back("getSectionFlexibility");
    return SectionForceDeformation::getSectionFlexibility();
  }
  const Matrix& getInitialFlexibility() override {
    log.push_back("getInitialFlexibility");
    return SectionForceDeformation::getInitialFlexibility();
  }
  const Vector& getResultantSensitivity(int gradIndex, bool conditional) override {
    log.push_back("getResultantSensitivity");
    return SectionForceDeformation::getResultantSensitivity(gradIndex, conditional);
  }
  const Vector& getDeformationSensitivity(int gradIndex) override {
    log.push_back("getDeformationSensitivity");
    return SectionForceDeformation::getDeformationSensitivity(gradIndex);
  }
  const Matrix& getSectionTangentSensitivity(int gradIndex) override {
    log.push_back("getSectionTangentSensitivity");
    return SectionForceDeformation::getSectionTangentSensitivity(gradIndex);
  }
  const Matrix& getInitialTangentSensitivity(int gradIndex) override {
    log.push_back("getInitialTangentSensitivity");
    return SectionForceDeformation::getInitialTangentSensitivity(gradIndex);
  }

  // The shared result objects of the defaults, as they stand (null before first use).
  const Matrix* sharedMatrix() const { return defaultMatrix; }
  const Vector* sharedVector() const { return defaultVector; }

  int order;
  Vector deformation;
  Vector resultant;
  Matrix tangent;
  Matrix initialTangent;
  ID codes;
  mutable std::vector<std::string> log;

 private:
  template <class T>
  const T& logged(const char* name, const T& value) {
    log.push_back(name);
    return value;
  }
};

}  // namespace framework_test
