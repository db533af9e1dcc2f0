// Shared fixture for the container tests: library messages captured, storage failures cleared.
#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>

#include "boundary/ErrorStream.h"
#include "host/CapturingStream.h"
#include "matrix/Storage.h"

class ContainerTest : public ::testing::Test {
 protected:
  void SetUp() override { plenarix::bindErrorStream(&messages); }
  void TearDown() override {
    plenarix::storage::clearFailurePlan();
    plenarix::bindErrorStream(nullptr);
  }

  zdx::CapturingStream messages;
};

inline std::uint64_t bitsOf(double value) { return std::bit_cast<std::uint64_t>(value); }
