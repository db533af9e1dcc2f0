/*
 * Checks an integer array that keeps its used length apart from its allocated capacity.
 * Construction, copying and assignment are compared by length, capacity, block address and storage
 * requests. Assignment reports a failed request and empties the target, while a failed
 * construction ends the process, so those cases run as death tests. Failures are planned after the
 * operands exist, so that they hit the operation under test.
 */
#include <gtest/gtest.h>

#include "ContainerTestSupport.h"
#include "matrix/ID.h"

using IDTest = ContainerTest;

namespace {

// Builds an array whose length is below its capacity by lowering size after filling the full
// capacity with 100, 101 and so on.
ID withCapacity(int size, int arraySize) {
  ID id(arraySize);
  for (int i = 0; i < arraySize; ++i) id(i) = 100 + i;
  id.size = size;
  return id;
}

}  // namespace

TEST_F(IDTest, SizeConstructorZeroFills) {
  ID id(8);
  EXPECT_EQ(id.size, 8);
  EXPECT_EQ(id.arraySize, 8);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(id(i), 0);
}

TEST_F(IDTest, CopyKeepsTheSourceCapacity) {
  ID source = withCapacity(3, 10);
  ID copy(source);
  EXPECT_EQ(copy.size, 3);
  EXPECT_EQ(copy.arraySize, 10);
  EXPECT_NE(copy.data, source.data);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(copy(i), 100 + i);
}

TEST_F(IDTest, AssignmentReusesStorageThatIsLargeEnough) {
  ID five(5);
  for (int i = 0; i < 5; ++i) five(i) = i + 1;
  struct Row {
    int size, arraySize;
    bool keepsStorage;
    int expectedArraySize;
  } rows[] = {{3, 10, true, 10}, {3, 4, false, 5}, {5, 5, true, 5}};
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.size << "/" << row.arraySize);
    ID target = withCapacity(row.size, row.arraySize);
    const long before = plenarix::storage::requestCount();
    target = five;
    EXPECT_EQ(target.size, 5);
    EXPECT_EQ(target.arraySize, row.expectedArraySize);
    EXPECT_EQ(plenarix::storage::requestCount() == before, row.keepsStorage);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(target(i), i + 1);
  }

  ID two(2);
  ID target(5);
  target = two;
  EXPECT_EQ(target.size, 2);
  EXPECT_EQ(target.arraySize, 5) << "storage never shrinks";

  int* storage = target.data;
  // The expression names the same object, so this is a self-assignment.
  target = *&target;
  EXPECT_EQ(target.data, storage);
}

TEST_F(IDTest, AssignmentWithoutStorageReportsAndEmpties) {
  ID target(2);
  ID source(7);
  plenarix::storage::planFailure(0);
  target = source;
  EXPECT_EQ(target.size, 0);
  EXPECT_EQ(target.arraySize, 0);
  EXPECT_EQ(target.data, nullptr);
  EXPECT_EQ(messages.written(), "WARNING ID::=(ID) - ran out of memory for new array of size7\n");
  // The message arrives in four calls, and the number is a call of its own, third in order.
  ASSERT_EQ(messages.calls().size(), 4u);
  EXPECT_EQ(messages.calls()[2], (zdx::StreamCall{"write", {"int", "7"}}));
}

using IDDeathTest = ContainerTest;

TEST_F(IDDeathTest, ConstructionFailureEndsTheProcess) {
  // The statement runs in a child process whose stderr is matched, so the capturing stream is
  // unbound first.
  EXPECT_EXIT(
      {
        plenarix::bindErrorStream(nullptr);
        plenarix::storage::planFailure(0);
        ID id(8);
      },
      testing::ExitedWithCode(255), "^ID::ID\\(int\\): ran out of memory with size 8\n$");
  EXPECT_EXIT(
      {
        plenarix::bindErrorStream(nullptr);
        ID source = withCapacity(3, 10);
        plenarix::storage::planFailure(0);
        ID copy(source);
      },
      testing::ExitedWithCode(255), "^ID::ID\\(ID\\): ran out of memory with arraySize 10\n$");
}
