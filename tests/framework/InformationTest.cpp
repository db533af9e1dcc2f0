/*
 * Tests Information, which holds an int, a double and pointers to its own ID, Vector, Matrix and
 * text side by side. valueType decides which of them printTo writes and asVector flattens; the put
 * methods fill their field without changing it, so the tests set the kind themselves where they
 * need another. A later put of a container goes into the object already held. asVector leaves its
 * result in the held Vector, creating or lengthening that as needed. Cases that plan a storage
 * failure clear the plan right after the call, so that later requests succeed.
 */
#include "framework/Information.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "FrameworkTestSupport.h"
#include "host/testing/CapturingStream.h"
#include "matrix/ID.h"
#include "matrix/Matrix.h"
#include "matrix/Storage.h"
#include "matrix/Vector.h"

namespace {

using framework_test::entries;
using framework_test::makeMatrix;
using framework_test::makeVector;
using ::testing::ElementsAre;
using Call = zdx::StreamCall;

// Information holds raw pointers to its values, so a copy made member by member would share them
// between two objects; copying has to stay ruled out.
static_assert(!std::is_copy_constructible_v<Information>);
static_assert(!std::is_copy_assignable_v<Information>);
static_assert(std::has_virtual_destructor_v<Information>);

class InformationTest : public framework_test::MessageCapture {};

ID makeID(std::initializer_list<int> values) {
  ID id(static_cast<int>(values.size()));
  int i = 0;
  for (const int value : values) id(i++) = value;
  return id;
}

TEST_F(InformationTest, VectorConstructorHoldsItsOwnCopy) {
  const Vector source = makeVector({0.5, 2.0});
  Information info(source);

  // The kinds used in these tests are 1 for int, 2 for double, 3 for ID, 4 for Vector and 5 for
  // Matrix. The constructors set 4 and 5; the others are assigned by hand.
  EXPECT_EQ(info.valueType, 4);
  ASSERT_NE(info.vectorValue, nullptr);
  EXPECT_NE(info.vectorValue, &source);
  // The object and its element storage are separate, so both addresses are checked: a new Vector
  // pointing at the source's data would pass the line above.
  EXPECT_NE(info.vectorValue->data, source.data);
  EXPECT_THAT(entries(*info.vectorValue), ElementsAre(0.5, 2.0));
  EXPECT_EQ(info.idValue, nullptr);
  EXPECT_EQ(info.matrixValue, nullptr);
  EXPECT_EQ(info.textValue, nullptr);
  EXPECT_EQ(messages(), "");
}

TEST_F(InformationTest, MatrixConstructorHoldsItsOwnCopy) {
  const Matrix source = makeMatrix({{1, 2, 3}, {4, 5, 6}});
  Information info(source);

  EXPECT_EQ(info.valueType, 5);
  ASSERT_NE(info.matrixValue, nullptr);
  EXPECT_NE(info.matrixValue->data, source.data);
  EXPECT_EQ(info.matrixValue->rows, 2);
  EXPECT_EQ(info.matrixValue->cols, 3);
  EXPECT_EQ((*info.matrixValue)(1, 2), 6.0);
  EXPECT_EQ(info.idValue, nullptr);
  EXPECT_EQ(info.vectorValue, nullptr);
  EXPECT_EQ(info.textValue, nullptr);
}

// The copy object itself failing leaves the Information without a value, after its own message;
// the copy's element storage failing is the container's case, and the empty copy is kept.
TEST_F(InformationTest, CopyFailuresAreReportedAndWorkGoesOn) {
  const Vector vectorSource = makeVector({1, 2, 3});
  const Matrix matrixSource = makeMatrix({{1, 2, 3}, {4, 5, 6}});
  struct Row {
    const char* name;
    bool fromMatrix;
    int succeeding;  // requests met before the one that fails
    const char* message;
    bool holdsEmptyCopy;
  };
  // Succeeding 0 fails the request for the container object and leaves the pointer null;
  // succeeding 1 lets the object through and fails its elements, which leaves a container of size
  // 0.
  const Row rows[] = {
      {"vector object", false, 0, "Information::Information -- failed to allocate Vector\n", false},
      {"vector storage", false, 1, "Vector::Vector(int) - out of memory creating vector of size 3\n", true},
      {"matrix object", true, 0, "Information::Information -- failed to allocate Matrix\n", false},
      {"matrix storage", true, 1, "WARNING:Matrix::Matrix(Matrix &): Ran out of memory on init of size 6\n", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    errors.clear();
    plenarix::storage::planFailure(row.succeeding);
    // Works although Information cannot be copied: since C++17 either branch builds the object
    // directly in info, so no copy adds storage requests to those of the constructor.
    Information info = row.fromMatrix ? Information(matrixSource) : Information(vectorSource);
    plenarix::storage::clearFailurePlan();

    EXPECT_EQ(messages(), row.message);
    EXPECT_EQ(info.valueType, row.fromMatrix ? 5 : 4);
    if (row.fromMatrix) {
      ASSERT_EQ(info.matrixValue != nullptr, row.holdsEmptyCopy);
      if (row.holdsEmptyCopy) {
        EXPECT_EQ(info.matrixValue->rows, 0);
        EXPECT_EQ(info.matrixValue->cols, 0);
      }
    } else {
      ASSERT_EQ(info.vectorValue != nullptr, row.holdsEmptyCopy);
      if (row.holdsEmptyCopy) {
        EXPECT_EQ(info.vectorValue->size, 0);
      }
    }
    // Nothing to print; a missing Vector is not made up by flattening a Vector.
    std::ostringstream printed;
    info.printTo(printed, 0);
    EXPECT_EQ(printed.str(), "");
    if (!row.fromMatrix && !row.holdsEmptyCopy) {
      EXPECT_EQ(info.asVector(), nullptr);
    }
  }
}

TEST_F(InformationTest, IntAndDoubleAreStoredInTheirFields) {
  Information info(makeVector({1}));
  EXPECT_EQ(info.putInt(-7), 0);
  EXPECT_EQ(info.putDouble(-0.0), 0);
  EXPECT_EQ(info.intValue, -7);
  EXPECT_TRUE(std::signbit(info.doubleValue));
  EXPECT_EQ(info.doubleValue, 0.0);
  // Storing an int or a double leaves the kind at Vector; a caller that wants the new value
  // printed or flattened must set valueType as well.
  EXPECT_EQ(info.valueType, 4);
}

TEST_F(InformationTest, PutIDCopiesFirstAndThenAssignsIntoTheSameObject) {
  Information info(makeVector({1}));
  const ID first = makeID({4, 5, 6});
  EXPECT_EQ(info.putID(first), 0);
  ASSERT_NE(info.idValue, nullptr);
  ID* const held = info.idValue;
  EXPECT_NE(held, &first);
  EXPECT_EQ(held->size, 3);
  EXPECT_EQ((*held)(2), 6);

  // The argument is a temporary that is gone after this statement, so the entries must be copied
  // into the held ID, which shrinks from 3 entries to 1.
  EXPECT_EQ(info.putID(makeID({9})), 0);
  EXPECT_EQ(info.idValue, held);
  EXPECT_EQ(held->size, 1);
  EXPECT_EQ((*held)(0), 9);
  EXPECT_EQ(info.valueType, 4);
}

TEST_F(InformationTest, PutVectorAssignsIntoTheHeldVectorAndAdoptsItsSize) {
  Information info(makeVector({1, 2}));
  Vector* const held = info.vectorValue;
  EXPECT_EQ(info.putVector(makeVector({3, 4, 5})), 0);
  EXPECT_EQ(info.vectorValue, held);
  EXPECT_THAT(entries(*held), ElementsAre(3, 4, 5));

  // Storing the held Vector into itself changes nothing.
  double* const storage = held->data;
  EXPECT_EQ(info.putVector(*held), 0);
  // An unchanged storage address shows that the held Vector did not release its elements while
  // they were still the source of the assignment.
  EXPECT_EQ(held->data, storage);
  EXPECT_THAT(entries(*held), ElementsAre(3, 4, 5));
}

TEST_F(InformationTest, PutVectorCreatesAVectorWhenNoneIsHeld) {
  Information info(makeMatrix({{1}}));
  const Vector source = makeVector({0.5, -1});
  EXPECT_EQ(info.putVector(source), 0);
  ASSERT_NE(info.vectorValue, nullptr);
  EXPECT_NE(info.vectorValue->data, source.data);
  EXPECT_THAT(entries(*info.vectorValue), ElementsAre(0.5, -1));
  EXPECT_EQ(info.valueType, 5);
}

TEST_F(InformationTest, PutMatrixCopiesFirstAndThenAssignsIntoTheSameObject) {
  Information info(makeVector({1}));
  EXPECT_EQ(info.putMatrix(makeMatrix({{1, 2}})), 0);
  ASSERT_NE(info.matrixValue, nullptr);
  Matrix* const held = info.matrixValue;
  // 1 × 2 and 2 × 1 both hold two elements, so only rows and cols show that the new shape was
  // taken over with the values.
  EXPECT_EQ(info.putMatrix(makeMatrix({{7}, {8}})), 0);
  EXPECT_EQ(info.matrixValue, held);
  EXPECT_EQ(held->rows, 2);
  EXPECT_EQ(held->cols, 1);
  EXPECT_EQ((*held)(1, 0), 8.0);
}

TEST_F(InformationTest, PutTextReusesTheBufferUntilTheHeldTextIsTooShort) {
  Information info(makeVector({1}));
  EXPECT_EQ(info.putText("abc"), 0);
  ASSERT_NE(info.textValue, nullptr);
  const char* const first = info.textValue;
  EXPECT_STREQ(info.textValue, "abc");

  // Two letters fit where three are held, so the buffer stays; the ten digits that follow exceed
  // the two letters then held and need a new one. EXPECT_EQ on these pointers compares addresses,
  // EXPECT_STREQ the letters.
  EXPECT_EQ(info.putText("de"), 0);
  EXPECT_EQ(info.textValue, first);
  EXPECT_STREQ(info.textValue, "de");

  EXPECT_EQ(info.putText("0123456789"), 0);
  const char* const second = info.textValue;
  EXPECT_NE(second, first);
  EXPECT_STREQ(info.textValue, "0123456789");

  // The held text's length decides, not the buffer's size: after "xy" the buffer still has room
  // for ten letters, yet "xyz" gets a new one.
  info.putText("xy");
  EXPECT_EQ(info.textValue, second);
  info.putText("xyz");
  EXPECT_NE(info.textValue, second);
  EXPECT_STREQ(info.textValue, "xyz");
}

TEST_F(InformationTest, PutTextOfNullStoresTheEmptyText) {
  Information fresh(makeVector({1}));
  EXPECT_EQ(fresh.putText(nullptr), 0);
  ASSERT_NE(fresh.textValue, nullptr);
  EXPECT_STREQ(fresh.textValue, "");

  Information used(makeVector({1}));
  used.putText("abc");
  const char* const buffer = used.textValue;
  EXPECT_EQ(used.putText(nullptr), 0);
  EXPECT_EQ(used.textValue, buffer);
  EXPECT_STREQ(used.textValue, "");
}

TEST_F(InformationTest, PutTextMayStoreAPartOfItsOwnText) {
  Information info(makeVector({1}));
  info.putText("abcd");
  // The three letters "bcd" fit the held length of four, so source and destination overlap in one
  // buffer and the copy has to allow for that.
  info.putText(info.textValue + 1);
  EXPECT_STREQ(info.textValue, "bcd");
  info.putText(info.textValue);
  EXPECT_STREQ(info.textValue, "bcd");
}

// One row per kind of value: what both printTo variants write for it.
struct PrintRow {
  const char* name;
  // Runs on an Information that already holds the Vector (0.5, 2), of kind 4, and a text; a row
  // changes just what it needs.
  std::function<void(Information&)> prepare;
  std::string text;
  // The expected calls on the host stream, one per item: separators and line ends are calls of
  // their own, not part of the number before them.
  std::vector<Call> calls;
};

// A recorded call is the method's name followed by the type and the value, both as text, so a
// double is compared in its printed form.
Call text(const char* s) { return Call{"write", {"text", s}}; }
Call number(const char* s) { return Call{"write", {"double", s}}; }
Call integer(const char* s) { return Call{"write", {"int", s}}; }

std::vector<PrintRow> printRows() {
  return {
      {"int",
       [](Information& info) {
         info.valueType = 1;
         info.putInt(7);
       },
       "7 ",
       {integer("7"), text(" ")}},
      {"double",
       [](Information& info) {
         info.valueType = 2;
         info.putDouble(-0.5);
       },
       "-0.5 ",
       {number("-0.5"), text(" ")}},
      {"ID",
       [](Information& info) {
         info.valueType = 3;
         info.putID(makeID({4, -2}));
       },
       "4 -2 ",
       {integer("4"), text(" "), integer("-2"), text(" ")}},
      {"ID missing", [](Information& info) { info.valueType = 3; }, "", {}},
      {"vector", [](Information&) {}, "0.5 2 ", {number("0.5"), text(" "), number("2"), text(" ")}},
      {"vector with a stored int",
       [](Information& info) { info.putInt(7); },
       "0.5 2 ",
       {number("0.5"), text(" "), number("2"), text(" ")}},
      {"matrix",
       [](Information& info) {
         info.valueType = 5;
         info.putMatrix(makeMatrix({{1, 2}, {3, 4}}));
       },
       "1 2 \n3 4 \n",
       {number("1"), text(" "), number("2"), text(" "), text("\n"), number("3"), text(" "), number("4"), text(" "),
        text("\n")}},
      {"matrix missing", [](Information& info) { info.valueType = 5; }, "", {}},
      {"matrix without columns",
       [](Information& info) {
         info.valueType = 5;
         // With 2 rows and no columns there is nothing to write but the line end of either row,
         // hence two.
         info.putMatrix(Matrix(2, 0));
       },
       "\n\n",
       {text("\n"), text("\n")}},
      {"unknown kind",
       [](Information& info) {
         // An int and a Matrix are both present, yet nothing is printed: the kind alone selects,
         // not which fields are filled.
         info.valueType = 6;
         info.putInt(1);
         info.putMatrix(makeMatrix({{1}}));
       },
       "",
       {}},
      {"kind 0", [](Information& info) { info.valueType = 0; }, "", {}},
  };
}

TEST_F(InformationTest, BothPrintVariantsWriteTheSameItems) {
  for (const PrintRow& row : printRows()) {
    SCOPED_TRACE(row.name);
    Information info(makeVector({0.5, 2}));
    info.putText("never printed");
    row.prepare(info);

    for (const int flag : {0, 1, 2}) {
      SCOPED_TRACE(flag);
      std::ostringstream standard;
      info.printTo(standard, flag);
      EXPECT_EQ(standard.str(), row.text);

      zdx::CapturingStream host;
      info.printTo(host, flag);
      EXPECT_EQ(host.calls(), row.calls);
    }
  }
}

TEST_F(InformationTest, StandardPrintUsesTheStreamsOwnFormatting) {
  Information info(makeVector({0.125, 1.0 / 3.0}));
  std::ostringstream standard;
  standard.precision(2);
  standard.setf(std::ios::fixed);
  info.printTo(standard, 0);
  EXPECT_EQ(standard.str(), "0.12 0.33 ");
}

TEST_F(InformationTest, AsVectorOfAVectorReturnsTheStoredVectorUnchanged) {
  Information info(makeVector({0.5, 2}));
  Vector* const held = info.vectorValue;
  double* const storage = held->data;
  EXPECT_EQ(info.asVector(), held);
  EXPECT_EQ(held->data, storage);
  EXPECT_THAT(entries(*held), ElementsAre(0.5, 2));
}

// Flattening into an Information that holds no Vector yet: it is created with the needed length.
TEST_F(InformationTest, AsVectorCreatesTheVectorForEachKind) {
  struct Row {
    const char* name;
    std::function<void(Information&)> prepare;
    std::vector<double> expected;
  };
  const Row rows[] = {
      {"int",
       [](Information& info) {
         info.valueType = 1;
         info.putInt(-7);
       },
       {-7.0}},
      {"double",
       [](Information& info) {
         info.valueType = 2;
         info.putDouble(0.25);
       },
       {0.25}},
      {"ID",
       [](Information& info) {
         info.valueType = 3;
         info.putID(makeID({4, -2, 9}));
       },
       {4, -2, 9}},
      // Stored column by column, flattened row by row.
      {"matrix", [](Information&) {}, {1, 2, 3, 4, 5, 6}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Starting from a Matrix leaves vectorValue null. The int, double and ID rows still hold that
    // Matrix, so a wrong choice by kind would show as six entries.
    Information info(makeMatrix({{1, 2, 3}, {4, 5, 6}}));
    row.prepare(info);
    Vector* const flat = info.asVector();
    ASSERT_NE(flat, nullptr);
    EXPECT_EQ(flat, info.vectorValue);
    EXPECT_EQ(entries(*flat), row.expected);
  }
}

TEST_F(InformationTest, AsVectorFindsNothingToFlattenWithoutAValue) {
  struct Row {
    const char* name;
    int valueType;
  };
  const Row rows[] = {{"ID missing", 3}, {"matrix missing", 5}, {"unknown kind", 9}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Information info(makeMatrix({{1}}));
    delete info.matrixValue;
    // Without this the pointer would still name the deleted Matrix, and asVector would not find it
    // missing.
    info.matrixValue = nullptr;
    info.valueType = row.valueType;
    EXPECT_EQ(info.asVector(), nullptr);
  }
}

TEST_F(InformationTest, AsVectorOfAMatrixRefillsTheSameVector) {
  Information info(makeMatrix({{1, 2}, {3, 4}}));
  Vector* const first = info.asVector();
  ASSERT_NE(first, nullptr);
  EXPECT_THAT(entries(*first), ElementsAre(1, 2, 3, 4));

  info.putMatrix(makeMatrix({{5, 6}, {7, 8}}));
  EXPECT_EQ(info.asVector(), first);
  // first was not fetched again: an earlier result is overwritten by the next flattening, so a
  // caller that needs the old values must copy them.
  EXPECT_THAT(entries(*first), ElementsAre(5, 6, 7, 8));
}

TEST_F(InformationTest, AsVectorKeepsEntriesBeyondThoseWritten) {
  Information info(makeVector({9, 9, 9}));
  Vector* const held = info.vectorValue;
  info.valueType = 1;
  info.putInt(7);
  EXPECT_EQ(info.asVector(), held);
  // Only one entry is written for an int, so the size of the result does not tell how many values
  // were flattened.
  EXPECT_THAT(entries(*held), ElementsAre(7, 9, 9));
}

// A Vector shorter than the values to flatten is lengthened first, never written past its end.
TEST_F(InformationTest, AsVectorLengthensAShorterVector) {
  struct Row {
    const char* name;
    std::function<void(Information&)> prepare;
    std::vector<double> expected;
  };
  const Row rows[] = {
      {"int after an empty vector",
       [](Information& info) {
         info.putVector(Vector(0));
         info.valueType = 1;
         info.putInt(3);
       },
       {3}},
      {"ID",
       [](Information& info) {
         info.valueType = 3;
         info.putID(makeID({1, 2, 3, 4}));
       },
       {1, 2, 3, 4}},
      {"matrix",
       [](Information& info) {
         info.valueType = 5;
         info.putMatrix(makeMatrix({{1, 2, 3}, {4, 5, 6}}));
       },
       {1, 2, 3, 4, 5, 6}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Two entries to begin with: too few for the 4 of the ID and the 6 of the Matrix. The first
    // row replaces them with an empty Vector, too short even for one int.
    Information info(makeVector({-1, -1}));
    row.prepare(info);
    Vector* const held = info.vectorValue;
    EXPECT_EQ(info.asVector(), held);
    EXPECT_EQ(entries(*held), row.expected);
  }
}

TEST_F(InformationTest, AsVectorWritesNothingWhenALongerVectorCannotBeHad) {
  Information info(makeMatrix({{1, 2, 3}, {4, 5, 6}}));
  info.putVector(makeVector({-1, -1}));
  // The held Vector has 2 entries and the Matrix needs 6, so the first request, which fails here,
  // is the one for the longer storage.
  plenarix::storage::planFailure(0);
  Vector* const flat = info.asVector();
  plenarix::storage::clearFailurePlan();
  ASSERT_EQ(flat, info.vectorValue);
  // The pointer is not null after the failure; size 0 is the sign a caller has to check before
  // reading entries.
  EXPECT_EQ(flat->size, 0);
  EXPECT_EQ(messages(), "Vector::Vector(int) - out of memory creating vector of size 6\n");
}

}  // namespace
