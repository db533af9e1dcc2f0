/*
 * Checks a vector of doubles that owns its block unless it is marked as borrowed. Copies must be
 * deep and exact to the bit, and an assignment reuses the block when the sizes are equal and
 * replaces it otherwise. Storage failures are planned after the operands exist; they leave an
 * empty vector, with a message from the constructors and none from assignment. Block addresses and
 * request counts show which path was taken.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>

#include "ContainerTestSupport.h"
#include "matrix/Vector.h"

using VectorTest = ContainerTest;

TEST_F(VectorTest, SizeConstructorZeroFillsOwnedStorage) {
  Vector v(8);
  ASSERT_EQ(v.size, 8);
  ASSERT_NE(v.data, nullptr);
  EXPECT_EQ(v.borrowed, 0);
  // Comparing bits also rejects -0.0, which == would accept as zero.
  for (int i = 0; i < 8; ++i) EXPECT_EQ(bitsOf(v(i)), bitsOf(0.0)) << i;
}

TEST_F(VectorTest, NonPositiveSizesHaveNoStorage) {
  for (int n : {0, -1, INT_MIN}) {
    SCOPED_TRACE(n);
    const long before = plenarix::storage::requestCount();
    Vector v(n);
    // The size is kept as given, negative values included, so callers cannot take it for an
    // element count unchecked.
    EXPECT_EQ(v.size, n);
    EXPECT_EQ(v.data, nullptr);
    EXPECT_EQ(plenarix::storage::requestCount(), before) << "no storage request for an empty vector";
  }
  EXPECT_TRUE(messages.calls().empty());
}

TEST_F(VectorTest, FailedRequestsLeaveEmptyVectorsAfterTheMessage) {
  {
    // The plan fails one request, so the source built further down gets its storage.
    plenarix::storage::planFailure(0);
    Vector v(5);
    EXPECT_EQ(v.size, 0);
    EXPECT_EQ(v.data, nullptr);
  }
  EXPECT_EQ(messages.written(), "Vector::Vector(int) - out of memory creating vector of size 5\n");

  messages.clear();
  Vector source(3);
  plenarix::storage::planFailure(0);
  Vector copy(source);
  EXPECT_EQ(copy.size, 0);
  EXPECT_EQ(copy.data, nullptr);
  // A failed copy reports the same text as the size constructor, here with the source's size of 3.
  EXPECT_EQ(messages.written(), "Vector::Vector(int) - out of memory creating vector of size 3\n");
  // The message arrives as text, number, text, with the number written as an int in the second
  // call.
  ASSERT_EQ(messages.calls().size(), 3u);
  EXPECT_EQ(messages.calls()[1], (zdx::StreamCall{"write", {"int", "3"}}));
}

TEST_F(VectorTest, NegativeRequestCountsFailWithoutAllocating) {
  // The request functions themselves refuse a negative count with a null pointer.
  EXPECT_EQ(plenarix::storage::requestDoubles(-1), nullptr);
  EXPECT_EQ(plenarix::storage::requestInts(INT_MIN), nullptr);
}

TEST_F(VectorTest, CopyIsDeepAndBitExact) {
  Vector source(3);
  // Negative zero and NaN are the values that a comparison by == could not check.
  source(0) = -0.0;
  source(1) = std::numeric_limits<double>::quiet_NaN();
  source(2) = 2.5;
  Vector copy(source);
  ASSERT_EQ(copy.size, 3);
  EXPECT_NE(copy.data, source.data);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(bitsOf(copy(i)), bitsOf(source(i))) << i;

  Vector empty(0);
  Vector emptyCopy(empty);
  EXPECT_EQ(emptyCopy.size, 0);
  EXPECT_EQ(emptyCopy.data, nullptr);
}

TEST_F(VectorTest, AssignmentOfEqualSizeOverwritesInPlace) {
  Vector target(4);
  Vector source(4);
  source(3) = 7.0;
  // With equal sizes this address must survive and no request may be made.
  double* storage = target.data;
  const long before = plenarix::storage::requestCount();
  target = source;
  EXPECT_EQ(target.data, storage);
  EXPECT_EQ(plenarix::storage::requestCount(), before);
  EXPECT_EQ(target(3), 7.0);
}

TEST_F(VectorTest, AssignmentOfOtherSizeReplacesStorage) {
  Vector target(2);
  Vector source(5);
  source(4) = 1.5;
  target = source;
  ASSERT_EQ(target.size, 5);
  EXPECT_EQ(target(4), 1.5);

  Vector none(0);
  // Assigning an empty vector also gives up the target's block of five elements.
  target = none;
  EXPECT_EQ(target.size, 0);
  EXPECT_EQ(target.data, nullptr);
}

TEST_F(VectorTest, SelfAssignmentChangesNothing) {
  Vector v(2);
  v(1) = 3.0;
  double* storage = v.data;
  v = *&v;
  EXPECT_EQ(v.data, storage);
  EXPECT_EQ(v(1), 3.0);
}

TEST_F(VectorTest, AssignmentWithoutStorageLeavesTheTargetEmpty) {
  Vector target(2);
  Vector source(6);
  // Fails the block of six; the target does not fall back to its old two elements.
  plenarix::storage::planFailure(0);
  target = source;
  EXPECT_EQ(target.size, 0);
  EXPECT_EQ(target.data, nullptr);
  EXPECT_TRUE(messages.calls().empty()) << "assignment writes no message";
}

TEST_F(VectorTest, BorrowedStorageIsNeverFreed) {
  // An array on the stack, so freeing it would be undefined behaviour.
  double outside[2] = {1.0, 2.0};
  {
    Vector v(0);
    // The vector is built empty, so overwriting its pointer loses no owned block. The borrowed
    // mark must be set along with it, or the destructor would treat the array as its own.
    v.data = outside;
    v.size = 2;
    v.borrowed = 1;
    Vector other(3);
    v = other;  // replaces the borrowed block without freeing it; the new block is owned
    EXPECT_EQ(v.borrowed, 0);
    EXPECT_NE(v.data, outside);
  }
  {
    Vector v(0);
    v.data = outside;
    v.size = 2;
    v.borrowed = 1;
  }  // release leaves the borrowed block alone
  EXPECT_EQ(outside[1], 2.0);
}

TEST_F(VectorTest, NegativeSizeOfAHostVectorIsAFailedRequestWhenCopied) {
  Vector odd(0);
  // Set by hand on an empty vector. Constructing with -4 would keep the size silently, but copying
  // it counts as a failed request and gives size 0.
  odd.size = -4;
  Vector copy(odd);
  EXPECT_EQ(copy.size, 0);
  EXPECT_EQ(copy.data, nullptr);
  EXPECT_EQ(messages.written(), "Vector::Vector(int) - out of memory creating vector of size -4\n");

  messages.clear();
  Vector target(3);
  target = odd;
  EXPECT_EQ(target.size, 0);
  EXPECT_EQ(target.data, nullptr);
  // Assignment treats the negative size as a failure too, but writes nothing.
  EXPECT_TRUE(messages.calls().empty());
  // Puts the size back in step with the null block before the vector is destroyed.
  odd.size = 0;
}
