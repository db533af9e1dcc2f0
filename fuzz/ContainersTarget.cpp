// Construction, copying, assignment and arithmetic of vectors, matrices and IDs of bounded shapes,
// with storage failures on chosen requests, against plain element-by-element reference loops that
// keep the library's order of operations.
#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "boundary/services/ErrorStream.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/FuzzTargets.h"
#include "host/testing/CapturingStream.h"
#include "matrix/ID.h"
#include "matrix/Matrix.h"
#include "matrix/Storage.h"
#include "matrix/Vector.h"

namespace plenarix::fuzz {
namespace {

// A copy of a vector (or matrix) whose size (or element count) is negative asks for a negative
// number of elements: a request that cannot be met, reported like one for which memory ran out,
// after which the copy is empty.
constexpr bool negativeCopyIsAFailedRequest = true;

// With so few slots two picks often name the same object, so self-assignment and a matrix
// multiplied by itself come up along with the ordinary cases.
constexpr int vectorSlots = 3;
constexpr int matrixSlots = 3;
constexpr int idSlots = 2;

// What a library Vector should hold after the steps so far. A negative size is kept as given:
// construction with -3 is modelled as size -3 with no entries.
struct VectorModel {
  int size = 0;
  std::vector<double> entries;  // size entries when size > 0
  // After an assignment from a vector of negative size: any size of no elements will do.
  bool anyEmptySize = false;
};

// elementCount is rows times cols, and the signs matter: -2 by -2 gives 4 stored entries, -2 by 3
// gives -6 and none, and 0 by 5 is empty yet keeps its shape.
struct MatrixModel {
  int rows = 0;
  int cols = 0;
  int elementCount = 0;
  std::vector<double> entries;  // elementCount entries, column by column, when elementCount > 0
  bool anyEmptyShape = false;
};

// size counts the entries in use, arraySize the capacity behind them. They part when an assignment
// shrinks an ID; growing again up to the capacity then needs no storage request.
struct IDModel {
  int size = 0;
  int arraySize = 0;
  std::vector<int> entries;
};

// The work areas belong to the Matrix class, so one model serves all matrices. Size and presence
// are tracked apart: after a failed growth of the double area its size is 0, and a later matrix
// construction brings the area back while the size stays 0.
struct WorkAreaModel {
  bool doubleArea = false;
  bool intArea = false;
  int doubleSize = 400;
  int intSize = 20;
};

// The captured text is compared whole with these messages, so wording, spacing and spelling must
// follow the library to the character. The size printed is the one requested, which is negative
// for a copy of a vector of negative size.
std::string vectorFailure(int size) {
  return "Vector::Vector(int) - out of memory creating vector of size " + std::to_string(size) + "\n";
}
std::string matrixFailure(int count) {
  return "WARNING:Matrix::Matrix(int,int): Ran out of memory on init of size " + std::to_string(count) + "\n";
}
std::string matrixCopyFailure(int count) {
  return "WARNING:Matrix::Matrix(Matrix &): Ran out of memory on init of size " + std::to_string(count) + "\n";
}
constexpr const char* solveAreaFailure = "WARNING: Matrix::Solve() - out of memory creating work area's\n";
constexpr const char* solveMessage = "Matrix::Solve - not implemented in dll\n";
constexpr const char* productSizes = "Matrix::operator*(Matrix): incompatable sizes\n";

void checkVector(const Vector& v, const VectorModel& m, const std::string& what) {
  FUZZ_CHECK(v.borrowed == 0, what + ": owns its storage");
  if (m.anyEmptySize) {
    FUZZ_CHECK(v.size <= 0 && v.data == nullptr, what + ": empty");
    return;
  }
  FUZZ_CHECK(v.size == m.size, what + ": size " + std::to_string(v.size) + ", expected " + std::to_string(m.size));
  // The comparison works both ways: storage held by a vector of zero or negative size fails the
  // check just as missing storage does.
  FUZZ_CHECK((v.data != nullptr) == (m.size > 0), what + ": storage exactly when there are elements");
  for (int i = 0; i < m.size; ++i) {
    FUZZ_CHECK(sameBits(v(i), m.entries[static_cast<std::size_t>(i)]),
               what + ": entry " + std::to_string(i) + " is " + describeDouble(v(i)) + ", expected " +
                   describeDouble(m.entries[static_cast<std::size_t>(i)]));
  }
}

void checkMatrix(const Matrix& a, const MatrixModel& m, const std::string& what) {
  FUZZ_CHECK(a.borrowed == 0, what + ": owns its storage");
  if (m.anyEmptyShape) {
    FUZZ_CHECK(a.elementCount <= 0 && a.data == nullptr, what + ": empty");
    return;
  }
  FUZZ_CHECK(a.rows == m.rows && a.cols == m.cols && a.elementCount == m.elementCount,
             what + ": shape " + std::to_string(a.rows) + "x" + std::to_string(a.cols) + " (" +
                 std::to_string(a.elementCount) + "), expected " + std::to_string(m.rows) + "x" +
                 std::to_string(m.cols) + " (" + std::to_string(m.elementCount) + ")");
  // Checked in one direction only, unlike checkVector: the data pointer of an empty matrix of
  // known shape is left open.
  if (m.elementCount > 0) FUZZ_CHECK(a.data != nullptr, what + ": storage for its elements");
  // Going through the entries in storage order also covers a matrix with two negative dimensions,
  // where loops over rows and columns would visit nothing.
  for (int n = 0; n < m.elementCount; ++n) {
    FUZZ_CHECK(sameBits(a.data[n], m.entries[static_cast<std::size_t>(n)]),
               what + ": entry " + std::to_string(n) + " is " + describeDouble(a.data[n]) + ", expected " +
                   describeDouble(m.entries[static_cast<std::size_t>(n)]));
  }
}

void checkID(const ID& id, const IDModel& m, const std::string& what) {
  FUZZ_CHECK(id.borrowed == 0, what + ": owns its storage");
  FUZZ_CHECK(id.size == m.size && id.arraySize == m.arraySize,
             what + ": size " + std::to_string(id.size) + "/" + std::to_string(id.arraySize) + ", expected " +
                 std::to_string(m.size) + "/" + std::to_string(m.arraySize));
  for (int i = 0; i < m.size; ++i) FUZZ_CHECK(id(i) == m.entries[static_cast<std::size_t>(i)], what + ": entry");
}

// The results of a step compared with a reference: where a product or a sum is formed, any NaN
// matches any NaN; where a value is only copied or its sign flipped, every bit counts.
void compareEntries(const double* got, const std::vector<double>& want, bool exact, const std::string& what) {
  // The loop runs over the expected entries, so `got` may be null when none are expected.
  for (std::size_t n = 0; n < want.size(); ++n) {
    const bool ok = exact ? sameBits(got[n], want[n]) : sameValue(got[n], want[n]);
    FUZZ_CHECK(ok, what + ": entry " + std::to_string(n) + " is " + describeDouble(got[n]) + ", expected " +
                       describeDouble(want[n]));
  }
}

double factor(Input& in) {
  switch (in.byte() % 10) {
    case 0:
      return 1.0;
    case 1:
      return 0.0;
    case 2:
      return -0.0;
    case 3:
      return -1.0;
    case 4:
      return 2.0;
    case 5:
      return std::numeric_limits<double>::quiet_NaN();
    default:
      return in.number();
  }
}

// Reference loops, one per operation, in the order of operations that the library keeps.

void referenceAddScaled(std::vector<double>& t, const std::vector<double>& o, double a, double b) {
  // Forms t = a·t + b·o by cases, because they differ in floating point: a = 0 never reads the old
  // t, so a NaN there vanishes, and a = 1 with b = 0 never reads o. With a = 2, b = -1, t = 3 and
  // o = 5 the result is 3·2 - 5 = 1.
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (a == 1.0) {
      if (b == 0.0) continue;
      if (b == 1.0)
        t[i] = o[i] + t[i];
      else if (b == -1.0)
        t[i] = t[i] - o[i];
      else
        t[i] = o[i] * b + t[i];
    } else if (a == 0.0) {
      // For b = -1 the sign bit is flipped instead of multiplying, so a NaN keeps its payload with
      // the sign turned. These cases are compared bit by bit, so the difference counts.
      if (b == 1.0)
        t[i] = o[i];
      else if (b == -1.0)
        t[i] = std::bit_cast<double>(bitsOf(o[i]) ^ (std::uint64_t{1} << 63));
      else
        t[i] = o[i] * b;
    } else {
      if (b == 1.0)
        t[i] = t[i] * a + o[i];
      else if (b == -1.0)
        t[i] = t[i] * a - o[i];
      else
        t[i] = t[i] * a + b * o[i];
    }
  }
}

// t = a·t + b·(m·v), m read as v.size() columns of t.size() elements.
void referenceMatrixTimesVector(std::vector<double>& t, const std::vector<double>& m, const std::vector<double>& v,
                                double a, double b) {
  // Leaving here keeps a NaN or infinity in m out of t. For any other a, b = 0 still forms the
  // products, and infinity times zero then makes the entry NaN.
  if (a == 1.0 && b == 0.0) return;
  const std::size_t n = t.size();
  for (double& x : t) {
    if (a == 1.0) continue;
    // Zero is stored rather than multiplied in, because zero times a NaN or an infinity is NaN and
    // the old content would survive.
    x = a == 0.0 ? 0.0 : x * a;
  }
  for (std::size_t j = 0; j < v.size(); ++j) {
    const double s = v[j] * b;
    for (std::size_t i = 0; i < n; ++i) {
      // Column j starts at j·n: with n = 2, row 1 of column 2 is m[5].
      const double mij = m[j * n + i];
      if (b == 1.0)
        t[i] = mij * v[j] + t[i];
      else if (b == -1.0)
        t[i] = t[i] - mij * v[j];
      else
        t[i] = mij * s + t[i];
    }
  }
}

// t (r × c) = a·t + b·(A·B), A read with column length r, B with column length p.
void referenceMatrixTimesMatrix(std::vector<double>& t, int r, int c, const std::vector<double>& A,
                                const std::vector<double>& B, int p, double a, double b) {
  if (a == 1.0 && b == 0.0) return;
  for (double& x : t) {
    if (a == 1.0) continue;
    x = a == 0.0 ? 0.0 : x * a;
  }
  // The factor from B is scaled by b before it meets A, since scaling the finished product could
  // round differently. Within a column of t the terms are added for k from 0 to p - 1; another
  // order could change the last bits of the sum.
  for (int j = 0; j < c; ++j) {
    for (int k = 0; k < p; ++k) {
      const double f = B[static_cast<std::size_t>(j * p + k)] * b;
      for (int i = 0; i < r; ++i) {
        double& x = t[static_cast<std::size_t>(j * r + i)];
        x = A[static_cast<std::size_t>(k * r + i)] * f + x;
      }
    }
  }
}

// Returns an independent copy, so it still shows the old entries after the library changes the
// object in place. A size of zero or less gives an empty list instead of a reversed pointer range.
std::vector<double> entriesOf(const Vector& v) {
  return v.size > 0 && v.data != nullptr ? std::vector<double>(v.data, v.data + v.size) : std::vector<double>();
}
std::vector<double> entriesOf(const Matrix& m) {
  return m.elementCount > 0 && m.data != nullptr ? std::vector<double>(m.data, m.data + m.elementCount)
                                                 : std::vector<double>();
}

// Drives the library objects and their models side by side. Each step reads its choices from the
// input, performs one library operation, applies the expected effect to the model and sets the
// messages it should cause; go then compares the messages and every slot. A change in the
// library's behaviour has to be made in the matching step here as well, or later steps start from
// a wrong model.
class Run {
 public:
  Run(Input& input, zdx::CapturingStream& sink) : in(input), errors(sink) {
    // Known work areas: none until the first matrix below creates them at their first sizes.
    Matrix::releaseWorkAreas();
    // The starting objects must agree with the models' default values, because the first checkAll
    // runs before any step.
    for (auto& v : vectors) v = std::make_unique<Vector>(0);
    for (auto& m : matrices) m = std::make_unique<Matrix>(0, 0);
    // Constructing the matrices above has created both areas; their expected sizes are the model's
    // defaults, 400 and 20.
    areas.doubleArea = areas.intArea = true;
    for (auto& id : ids) id = std::make_unique<ID>(1);
    for (auto& m : idModels) m = IDModel{1, 1, {0}};
  }

  void go() {
    checkAll();
    for (int step = 0; step < 64 && !in.empty(); ++step) {
      expected.clear();
      // The top bit asks for a storage failure and the low four bits choose the operation: 0x86 is
      // 134, and 134 % 16 = 6 constructs a matrix whose storage request fails.
      const std::uint8_t op = in.byte();
      const bool fail = (op & 0x80) != 0;
      doStep(op % 16, fail);
      // A planned failure may go unused, for instance when the copied vector is empty; left in
      // place it could strike a request of a later step.
      storage::clearFailurePlan();
      FUZZ_CHECK(errors.written() == expected, "step " + std::to_string(op % 16) + ": messages \"" +
                                                   errors.written() + "\", expected \"" + expected + "\"");
      errors.clear();
      checkAll();
    }
  }

 private:
  int slot(int count) { return in.byte() % count; }

  // Requests a matrix construction makes before its element storage: the two work areas, when the
  // double area is missing.
  int workAreaRequests() const { return Matrix::doubleWork == nullptr ? 2 : 0; }
  // Only a missing double area makes a construction create the areas, and then it creates both. An
  // int area missing on its own stays missing until Solve enlarges it.
  void matrixConstructed() {
    if (!areas.doubleArea) areas.doubleArea = areas.intArea = true;
  }

  // Checks all slots, not only the one just written, so a step that disturbs another object's
  // storage shows up in a slot it did not name.
  void checkAll() {
    for (int i = 0; i < vectorSlots; ++i) checkVector(*vectors[i], vectorModels[i], "vector " + std::to_string(i));
    for (int i = 0; i < matrixSlots; ++i)
      checkMatrix(*matrices[i], matrixModels[i], "matrix " + std::to_string(i));
    for (int i = 0; i < idSlots; ++i) checkID(*ids[i], idModels[i], "ID " + std::to_string(i));
    FUZZ_CHECK((Matrix::doubleWork != nullptr) == areas.doubleArea, "double work area present");
    FUZZ_CHECK((Matrix::intWork != nullptr) == areas.intArea, "int work area present");
    FUZZ_CHECK(Matrix::doubleWorkSize == areas.doubleSize && Matrix::intWorkSize == areas.intSize,
               "work area sizes " + std::to_string(Matrix::doubleWorkSize) + "/" +
                   std::to_string(Matrix::intWorkSize) + ", expected " + std::to_string(areas.doubleSize) + "/" +
                   std::to_string(areas.intSize));
  }

  void fill(std::vector<double>& values) {
    for (double& x : values) x = in.number();
  }

  // A new vector of `size` elements with values from the input.
  std::unique_ptr<Vector> freshVector(int size) {
    auto v = std::make_unique<Vector>(size);
    for (int i = 0; i < v->size; ++i) (*v)(i) = in.number();
    return v;
  }
  std::unique_ptr<Matrix> freshMatrix(int rows, int cols) {
    auto m = std::make_unique<Matrix>(rows, cols);
    // A temporary matrix creates missing work areas too, and they outlast it, so the model has to
    // record this.
    matrixConstructed();
    for (int n = 0; n < m->elementCount; ++n) m->data[n] = in.number();
    return m;
  }

  // Steps without `fail` either plan no failure or, like product and solve, draw from the input
  // which of their requests is to fail.
  void doStep(int op, bool fail) {
    switch (op) {
      case 0:
        constructVector(fail);
        break;
      case 1:
        copyVector(fail);
        break;
      case 2:
        assignVector(fail);
        break;
      case 3:
        setVectorEntry();
        break;
      case 4:
        addScaled();
        break;
      case 5:
        addMatrixTimesVector();
        break;
      case 6:
        constructMatrix(fail);
        break;
      case 7:
        copyMatrix(fail);
        break;
      case 8:
        assignMatrix(fail);
        break;
      case 9:
        setMatrixEntry();
        break;
      case 10:
        addMatrixTimesMatrix();
        break;
      case 11:
        product();
        break;
      case 12:
        solve();
        break;
      case 13:
        constructID();
        break;
      case 14:
        copyID();
        break;
      default:
        assignID(fail);
        break;
    }
  }

  void constructVector(bool fail) {
    const int i = slot(vectorSlots);
    const int n = in.intIn(-3, 40);
    // Failures are counted from the next request, which is number 0. A size of zero or less makes
    // no request, so there would be nothing to fail.
    if (fail && n > 0) storage::planFailure(0);
    vectors[i] = std::make_unique<Vector>(n);
    VectorModel& m = vectorModels[i];
    m = VectorModel{n, {}};
    if (n > 0 && fail) {
      expected = vectorFailure(n);
      m.size = 0;
    } else if (n > 0) {
      m.entries.assign(static_cast<std::size_t>(n), 0.0);
    }
  }

  void copyVector(bool fail) {
    const int i = slot(vectorSlots);
    const int j = slot(vectorSlots);
    const VectorModel source = vectorModels[j];
    if (fail) storage::planFailure(0);
    auto copy = std::make_unique<Vector>(*vectors[j]);
    vectors[i] = std::move(copy);
    VectorModel& m = vectorModels[i];
    if (source.anyEmptySize) {
      m = VectorModel{0, {}, true};
    } else if (source.size == 0) {
      m = VectorModel{};
    } else if ((source.size < 0 && negativeCopyIsAFailedRequest) || (source.size > 0 && fail)) {
      // A negative size is a request that cannot be met, like one for which memory runs out.
      expected = vectorFailure(source.size);
      m = VectorModel{};
    } else {
      m = source;
    }
  }

  void assignVector(bool fail) {
    const int i = slot(vectorSlots);
    const int j = slot(vectorSlots);
    const VectorModel source = vectorModels[j];
    const double* before = vectors[i]->data;
    // Taken from the real objects, because a model with anyEmptySize does not know the exact size.
    // It must be read before the assignment, which may change the target's size.
    const bool sameSize = vectors[i]->size == vectors[j]->size;
    if (fail) storage::planFailure(0);
    *vectors[i] = *vectors[j];
    if (i == j) {
      FUZZ_CHECK(vectors[i]->data == before, "self-assignment keeps the storage");
      return;
    }
    VectorModel& m = vectorModels[i];
    if (sameSize) {
      FUZZ_CHECK(vectors[i]->data == before, "assignment of equal size works in place");
      m = source;
    } else if (source.size < 0 || source.anyEmptySize) {
      // Only emptiness is demanded from here on; the steps that need a definite size pass over
      // this slot until it is replaced.
      m = VectorModel{0, {}, true};
    } else if (source.size > 0 && fail) {
      // No storage for the new size: the target is left empty, and assignment writes no message.
      m = VectorModel{};
    } else {
      m = source;
    }
  }

  void setVectorEntry() {
    const int i = slot(vectorSlots);
    VectorModel& m = vectorModels[i];
    if (m.size <= 0 || m.anyEmptySize) return;
    const int k = in.intIn(0, m.size - 1);
    const double value = in.number();
    (*vectors[i])(k) = value;
    m.entries[static_cast<std::size_t>(k)] = value;
  }

  void addScaled() {
    const int i = slot(vectorSlots);
    VectorModel& m = vectorModels[i];
    if (m.anyEmptySize) return;
    const double a = factor(in);
    const double b = factor(in);
    const bool self = in.flag();
    const int n = std::max(m.size, 0);
    std::unique_ptr<Vector> other;
    // The other operand may be up to two entries longer than the target, whose length alone sets
    // how many entries are combined.
    if (!self) other = freshVector(n + in.intIn(0, 2));
    const Vector& o = self ? *vectors[i] : *other;
    std::vector<double> want = m.entries;
    // Copied before the call: when the vector is added to itself, the library overwrites the
    // operand as it goes.
    const std::vector<double> otherEntries = entriesOf(o);
    FUZZ_CHECK(vectors[i]->addScaled(a, o, b) == 0, "addScaled returns 0");
    referenceAddScaled(want, otherEntries, a, b);
    // In these cases the result is a copy, a sign flip or the untouched target, with no rounding
    // and no new NaN, so every bit can be demanded.
    const bool exact = (a == 0.0 && (b == 1.0 || b == -1.0)) || (a == 1.0 && b == 0.0);
    compareEntries(vectors[i]->data, want, exact, "addScaled");
    // The model takes over the library's own entries, since a NaN accepted here may differ in its
    // bits from the reference's, while checkAll compares bits.
    m.entries = entriesOf(*vectors[i]);
  }

  void addMatrixTimesVector() {
    const int i = slot(vectorSlots);
    VectorModel& m = vectorModels[i];
    if (m.anyEmptySize) return;
    const double a = factor(in);
    const double b = factor(in);
    const int n = std::max(m.size, 0);
    auto v = freshVector(in.intIn(0, 6));
    // The matrix may have up to two columns more than the vector has entries; the product uses
    // only the leading ones.
    auto M = freshMatrix(n, v->size + in.intIn(0, 2));
    std::vector<double> want = m.entries;
    FUZZ_CHECK(vectors[i]->addMatrixTimesVector(a, *M, *v, b) == 0, "addMatrixTimesVector returns 0");
    referenceMatrixTimesVector(want, entriesOf(*M), entriesOf(*v), a, b);
    compareEntries(vectors[i]->data, want, a == 1.0 && b == 0.0, "addMatrixTimesVector");
    m.entries = entriesOf(*vectors[i]);
  }

  void constructMatrix(bool fail) {
    const int i = slot(matrixSlots);
    const int r = in.intIn(-2, 24);
    const int c = in.intIn(-2, 24);
    const int count = r * c;
    // The request to fail is the one for the elements, so any requests for work areas are skipped
    // first: number 2 when the double area is missing, otherwise number 0.
    if (fail && count > 0) storage::planFailure(workAreaRequests());
    matrices[i] = std::make_unique<Matrix>(r, c);
    matrixConstructed();
    MatrixModel& m = matrixModels[i];
    // A count of zero or less keeps the shape it was given, with no entries and no message; only a
    // failed request for elements resets the shape to 0 by 0.
    m = MatrixModel{r, c, count, {}};
    if (count > 0 && fail) {
      expected = matrixFailure(count);
      m = MatrixModel{};
    } else if (count > 0) {
      m.entries.assign(static_cast<std::size_t>(count), 0.0);
    }
  }

  void copyMatrix(bool fail) {
    const int i = slot(matrixSlots);
    const int j = slot(matrixSlots);
    const MatrixModel source = matrixModels[j];
    if (fail) storage::planFailure(workAreaRequests());
    auto copy = std::make_unique<Matrix>(*matrices[j]);
    matrixConstructed();
    matrices[i] = std::move(copy);
    MatrixModel& m = matrixModels[i];
    if (source.anyEmptyShape) {
      m = MatrixModel{0, 0, 0, {}, true};
    } else if (source.elementCount == 0) {
      // No elements are requested, so even a planned failure has no effect and a shape such as 0
      // by 5 is copied as it is.
      m = source;
    } else if ((source.elementCount < 0 && negativeCopyIsAFailedRequest) || (source.elementCount > 0 && fail)) {
      // A negative element count is a request that cannot be met.
      expected = matrixCopyFailure(source.elementCount);
      m = MatrixModel{};
    } else {
      m = source;
    }
  }

  void assignMatrix(bool fail) {
    const int i = slot(matrixSlots);
    const int j = slot(matrixSlots);
    const MatrixModel source = matrixModels[j];
    const double* before = matrices[i]->data;
    // The shape decides, not the element count: 2 by 3 into 3 by 2 counts as a change and asks for
    // new storage although both hold 6 entries.
    const bool sameShape = matrices[i]->rows == matrices[j]->rows && matrices[i]->cols == matrices[j]->cols;
    // Assignment creates no work areas, so the element storage is its first request and nothing
    // has to be skipped.
    if (fail) storage::planFailure(0);
    *matrices[i] = *matrices[j];
    if (i == j) {
      FUZZ_CHECK(matrices[i]->data == before, "self-assignment keeps the storage");
      return;
    }
    MatrixModel& m = matrixModels[i];
    if (sameShape) {
      FUZZ_CHECK(matrices[i]->data == before, "assignment of equal shape works in place");
      m = source;
    } else if (source.elementCount < 0 || source.anyEmptyShape) {
      m = MatrixModel{0, 0, 0, {}, true};
    } else if (source.elementCount > 0 && fail) {
      m = MatrixModel{};
    } else {
      m = source;
    }
  }

  void setMatrixEntry() {
    const int i = slot(matrixSlots);
    MatrixModel& m = matrixModels[i];
    if (m.elementCount <= 0 || m.anyEmptyShape) return;
    // The index counts through the storage, so a matrix of two negative dimensions can be written
    // as well.
    const int n = in.intIn(0, m.elementCount - 1);
    const double value = in.number();
    matrices[i]->data[n] = value;
    m.entries[static_cast<std::size_t>(n)] = value;
  }

  // Keeps the products and Solve to shapes the reference loops can handle. A positive element
  // count is not enough: -2 by -2 has 4 entries but no rows to go through.
  bool ordinaryShape(const MatrixModel& m) const { return !m.anyEmptyShape && m.rows >= 0 && m.cols >= 0; }

  void addMatrixTimesMatrix() {
    const int i = slot(matrixSlots);
    MatrixModel& m = matrixModels[i];
    if (!ordinaryShape(m)) return;
    const double a = factor(in);
    const double b = factor(in);
    // An inner dimension of 0 is included; no products are formed then, and only the scaling by a
    // remains.
    const int p = in.intIn(0, 6);
    auto A = freshMatrix(m.rows, p);
    auto B = freshMatrix(p, m.cols + in.intIn(0, 2));
    std::vector<double> want = m.entries;
    FUZZ_CHECK(matrices[i]->addMatrixTimesMatrix(a, *A, *B, b) == 0, "addMatrixTimesMatrix returns 0");
    referenceMatrixTimesMatrix(want, m.rows, m.cols, entriesOf(*A), entriesOf(*B), p, a, b);
    compareEntries(matrices[i]->data, want, a == 1.0 && b == 0.0, "addMatrixTimesMatrix");
    m.entries = entriesOf(*matrices[i]);
  }

  void product() {
    const int i = slot(matrixSlots);
    const int j = slot(matrixSlots);
    const MatrixModel L = matrixModels[i];
    const MatrixModel R = matrixModels[j];
    if (!ordinaryShape(L) || !ordinaryShape(R)) return;
    // 0: every request met; 1: the product's storage fails; 2: the storage of its copy fails.
    const int failure = in.intIn(0, 2);
    const int count = L.rows * R.cols;
    // The product's own storage is the first request after any work areas and the returned copy's
    // is the second, so with both areas present the failures 1 and 2 are requests 0 and 1.
    if (failure > 0) storage::planFailure(workAreaRequests() + failure - 1);
    const Matrix result = *matrices[i] * *matrices[j];
    matrixConstructed();

    MatrixModel want{L.rows, R.cols, count,
                     std::vector<double>(static_cast<std::size_t>(std::max(count, 0)), 0.0)};
    bool productFailed = false;
    if (failure == 1 && count > 0) {
      expected += matrixFailure(count);
      productFailed = true;
    }
    // A product whose storage failed is 0 by 0 and no longer fits its operands, so the size
    // message follows even when L.cols equals R.rows. Operands that do not fit leave a result of
    // zeros in the outer shape.
    if (!productFailed && L.cols == R.rows) {
      referenceMatrixTimesMatrix(want.entries, L.rows, R.cols, L.entries, R.entries, L.cols, 0.0, 1.0);
    } else {
      expected += productSizes;
    }
    if (productFailed) {
      // The failed product is already empty, so copying it makes no request and adds no copy
      // message.
      want = MatrixModel{};
    } else if (failure == 2 && count > 0) {
      expected += matrixCopyFailure(count);
      want = MatrixModel{};
    }
    FUZZ_CHECK(result.rows == want.rows && result.cols == want.cols && result.elementCount == want.elementCount,
               "product shape");
    compareEntries(result.data, want.entries, false, "product");
  }

  void solve() {
    const int i = slot(matrixSlots);
    const int j = slot(matrixSlots);
    const MatrixModel S = matrixModels[i];
    if (!ordinaryShape(S) || !ordinaryShape(matrixModels[j])) return;
    // The requests Solve makes, in order: a larger double area, a larger int area, new storage
    // for the result; `failing` picks one of them (or none) to fail.
    const bool growDoubles = S.elementCount > areas.doubleSize;
    const bool growInts = S.rows > areas.intSize;
    const bool reshape = i != j && (matrixModels[j].rows != S.rows || matrixModels[j].cols != S.cols) &&
                         S.elementCount > 0;
    const int requests = int{growDoubles} + int{growInts} + int{reshape};
    const int failing = in.intIn(0, 3);
    // A choice beyond the number of requests plans nothing. If only the int area grows and the
    // result changes shape, there are 2 requests, and 3 means that all succeed.
    const bool planned = failing > 0 && failing <= requests;
    if (planned) storage::planFailure(failing - 1);
    const int status = matrices[i]->Solve(*matrices[j]);

    // Numbers the requests in the order Solve makes them, counting only those that take place, so
    // it can be matched with `failing`.
    int next = 1;
    int want = -1;
    if (growDoubles) {
      areas.doubleSize = S.elementCount;
      areas.doubleArea = true;
      if (planned && failing == next) {
        expected = solveAreaFailure;
        // The size drops to 0 with the area, so the next Solve of a matrix with elements asks for
        // a new one.
        areas.doubleSize = 0;
        areas.doubleArea = false;
        want = -3;
      }
      ++next;
    }
    // After a failed double area Solve returns -3 at once, leaving the int area and the result as
    // they were.
    if (want == -1 && growInts) {
      areas.intSize = S.rows;
      areas.intArea = true;
      if (planned && failing == next) {
        expected = solveAreaFailure;
        areas.intSize = 0;
        areas.intArea = false;
        want = -3;
      }
      ++next;
    }
    // Reached when both work areas are in place. The result receives a copy of the matrix itself;
    // if its storage fails it is left empty, yet the message and the status -1 are the same.
    if (want == -1) {
      if (i != j) {
        if (reshape && planned && failing == next) {
          matrixModels[j] = MatrixModel{};
        } else {
          matrixModels[j] = S;
        }
      }
      expected += solveMessage;
    }
    FUZZ_CHECK(status == want, "Solve returned " + std::to_string(status) + ", expected " + std::to_string(want));
  }

  void constructID() {
    const int i = slot(idSlots);
    const int n = in.intIn(-1, 20);
    ids[i] = std::make_unique<ID>(n);
    // An ID of no elements for a size of zero or less.
    idModels[i] = n > 0 ? IDModel{n, n, std::vector<int>(static_cast<std::size_t>(n), 0)} : IDModel{};
    for (int k = 0; k < ids[i]->size; ++k) {
      const int value = static_cast<int>(in.u32());
      (*ids[i])(k) = value;
      idModels[i].entries[static_cast<std::size_t>(k)] = value;
    }
  }

  void copyID() {
    const int i = slot(idSlots);
    const int j = slot(idSlots);
    const IDModel source = idModels[j];
    ids[i] = std::make_unique<ID>(*ids[j]);
    // The capacity is copied along with the size: an ID of 3 entries with room for 10 gives
    // another of 3 with room for 10.
    idModels[i] = source;
  }

  void assignID(bool fail) {
    const int i = slot(idSlots);
    const int j = slot(idSlots);
    // A source of any size up to the other slot's: shrinking keeps the capacity.
    const IDModel source = idModels[j];
    IDModel& m = idModels[i];
    // Storage is requested only beyond the capacity. A target of size 4 and capacity 10 takes 7
    // entries in place and becomes 7/10, while 12 entries need a new array and give 12/12.
    const bool replacing = i != j && m.size != source.size && m.arraySize < source.size;
    if (fail && replacing) storage::planFailure(0);
    *ids[i] = *ids[j];
    if (i == j) return;
    if (m.size != source.size) {
      if (m.arraySize < source.size) {
        if (fail) {
          expected = "WARNING ID::=(ID) - ran out of memory for new array of size" + std::to_string(source.size) +
                     "\n";
          // The old entries and the capacity are both lost, so the target ends as 0/0.
          m = IDModel{};
          return;
        }
        m.arraySize = source.size;
      }
      m.size = source.size;
    }
    m.entries = source.entries;
  }

  Input& in;
  zdx::CapturingStream& errors;
  // The messages of the current step alone; go empties it before each step.
  std::string expected;
  WorkAreaModel areas;
  std::unique_ptr<Vector> vectors[vectorSlots];
  VectorModel vectorModels[vectorSlots];
  std::unique_ptr<Matrix> matrices[matrixSlots];
  MatrixModel matrixModels[matrixSlots];
  std::unique_ptr<ID> ids[idSlots];
  IDModel idModels[idSlots];
};

}  // namespace

// Run keeps references to the input and to the captured error stream, so both are created first
// and outlive it.
void containers(const std::uint8_t* data, std::size_t size) {
  CapturedLibrary library;
  Input in(data, size);
  Run(in, library.errors).go();
}

}  // namespace plenarix::fuzz
