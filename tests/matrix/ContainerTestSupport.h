// Shared fixture for the container tests: library messages captured, storage failures cleared.
#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>

#include "boundary/services/ErrorStream.h"
#include "host/testing/CapturingStream.h"
#include "matrix/Matrix.h"
#include "matrix/Storage.h"

class ContainerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plenarix::bindErrorStream(&messages);
    // The first matrix of the process creates the work areas; make sure that has happened, so that
    // a planned failure meets the request a test aims at.
    const Matrix first(0, 0);
  }
  void TearDown() override {
    plenarix::storage::clearFailurePlan();
    plenarix::bindErrorStream(nullptr);
  }

  zdx::CapturingStream messages;
};

inline std::uint64_t bitsOf(double value) { return std::bit_cast<std::uint64_t>(value); }
