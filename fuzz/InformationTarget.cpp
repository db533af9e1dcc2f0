// Arbitrary sequences of stores, prints and flattenings on one value holder, with storage failures
// on chosen requests, against a model of what the holder keeps.
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "boundary/services/ErrorStream.h"
#include "framework/Information.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/FuzzTargets.h"
#include "host/testing/CapturingStream.h"
#include "host/Format.h"
#include "matrix/ID.h"
#include "matrix/Matrix.h"
#include "matrix/Storage.h"
#include "matrix/Vector.h"

namespace plenarix::fuzz {
namespace {

// The shape is kept beside the entries because an empty matrix can still have one side above zero.
// In a 2 by 3 matrix, at(1, 2) reads entry 2 * 2 + 1 = 5, the last.
struct MatrixModel {
  int rows = 0;
  int cols = 0;
  std::vector<double> entries;  // column by column
  double at(int i, int j) const { return entries[static_cast<std::size_t>(j * rows + i)]; }
};

// The slots live on independently of valueType, which only selects what printing and flattening
// read. An unset optional means the holder has no such object; a set but empty one means the
// object exists without entries, as after a failed storage request.
struct Model {
  int valueType = 0;
  int intValue = 0;
  double doubleValue = 0.0;
  std::optional<std::vector<int>> id;
  int idCapacity = 0;
  std::optional<std::vector<double>> vector;
  std::optional<MatrixModel> matrix;
  std::optional<std::string> text;
};

std::string vectorFailure(int size) {
  return "Vector::Vector(int) - out of memory creating vector of size " + std::to_string(size) + "\n";
}

std::string matrixCopyFailure(int count) {
  return "WARNING:Matrix::Matrix(Matrix &): Ran out of memory on init of size " + std::to_string(count) + "\n";
}

std::vector<double> entriesOf(const Vector& v) {
  if (v.size <= 0 || v.data == nullptr) return {};
  return std::vector<double>(v.data, v.data + v.size);
}

MatrixModel modelOf(const Matrix& m) {
  MatrixModel model;
  model.rows = m.rows;
  model.cols = m.cols;
  if (m.elementCount > 0 && m.data != nullptr) model.entries.assign(m.data, m.data + m.elementCount);
  return model;
}

// Bits are compared, not values: a NaN must match itself, and -0.0 must not pass for 0.0. The size
// check comes first, which keeps the index into expected within range.
void checkVector(const Vector& v, const std::vector<double>& expected, const std::string& what) {
  FUZZ_CHECK(v.size == static_cast<int>(expected.size()),
             what + ": size " + std::to_string(v.size) + ", expected " + std::to_string(expected.size()));
  FUZZ_CHECK((v.data == nullptr) == expected.empty(), what + ": storage exactly when there are entries");
  for (int i = 0; i < v.size; ++i) {
    FUZZ_CHECK(sameBits(v(i), expected[static_cast<std::size_t>(i)]), what + ": entry " + std::to_string(i));
  }
}

// Each presence check stands before the dereference that relies on it, since FUZZ_CHECK throws at
// the first disagreement.
void checkModel(const Information& info, const Model& model) {
  FUZZ_CHECK(info.valueType == model.valueType, "value type");
  FUZZ_CHECK(info.intValue == model.intValue, "int value");
  FUZZ_CHECK(sameBits(info.doubleValue, model.doubleValue), "double value");
  FUZZ_CHECK((info.idValue != nullptr) == model.id.has_value(), "an ID exactly when one was stored");
  if (model.id) {
    const ID& id = *info.idValue;
    FUZZ_CHECK(id.size == static_cast<int>(model.id->size()), "ID size");
    FUZZ_CHECK(id.arraySize == model.idCapacity,
               "ID capacity " + std::to_string(id.arraySize) + ", expected " + std::to_string(model.idCapacity));
    for (int i = 0; i < id.size; ++i) FUZZ_CHECK(id(i) == (*model.id)[static_cast<std::size_t>(i)], "ID entry");
  }
  FUZZ_CHECK((info.vectorValue != nullptr) == model.vector.has_value(), "a Vector exactly when the model has one");
  if (model.vector) checkVector(*info.vectorValue, *model.vector, "held vector");
  FUZZ_CHECK((info.matrixValue != nullptr) == model.matrix.has_value(), "a Matrix exactly when the model has one");
  if (model.matrix) {
    const Matrix& m = *info.matrixValue;
    FUZZ_CHECK(m.rows == model.matrix->rows && m.cols == model.matrix->cols, "held matrix shape");
    FUZZ_CHECK(m.elementCount == static_cast<int>(model.matrix->entries.size()), "held matrix entries");
    for (int n = 0; n < m.elementCount; ++n) {
      FUZZ_CHECK(sameBits(m.data[n], model.matrix->entries[static_cast<std::size_t>(n)]), "held matrix entry");
    }
  }
  FUZZ_CHECK((info.textValue != nullptr) == model.text.has_value(), "a text exactly when one was stored");
  if (model.text) FUZZ_CHECK(std::string(info.textValue) == *model.text, "held text");
}

// What both print operations write, item by item: ints, doubles and texts.
struct Item {
  enum Kind { integer, real, text } kind;
  int i = 0;
  double d = 0.0;
  const char* t = nullptr;
};

// A type whose slot is empty gives no items at all, and neither does a code outside 1 to 5.
std::vector<Item> printedItems(const Model& model) {
  std::vector<Item> items;
  const Item blank{Item::text, 0, 0.0, " "};
  switch (model.valueType) {
    case 1:
      items.push_back({Item::integer, model.intValue, 0.0, nullptr});
      items.push_back(blank);
      break;
    case 2:
      items.push_back({Item::real, 0, model.doubleValue, nullptr});
      items.push_back(blank);
      break;
    case 3:
      if (model.id) {
        for (const int value : *model.id) {
          items.push_back({Item::integer, value, 0.0, nullptr});
          items.push_back(blank);
        }
      }
      break;
    case 4:
      if (model.vector) {
        for (const double value : *model.vector) {
          items.push_back({Item::real, 0, value, nullptr});
          items.push_back(blank);
        }
      }
      break;
    case 5:
      if (model.matrix) {
        // Rows come out one per line although the entries are held by column; each entry, the last
        // in a row included, is followed by a blank. Held entries 1, 2, 3, 4 of a 2 by 2 matrix
        // print as "1 3 " and then "2 4 ".
        for (int i = 0; i < model.matrix->rows; ++i) {
          for (int j = 0; j < model.matrix->cols; ++j) {
            items.push_back({Item::real, 0, model.matrix->at(i, j), nullptr});
            items.push_back(blank);
          }
          items.push_back({Item::text, 0, 0.0, "\n"});
        }
      }
      break;
    default:
      break;
  }
  return items;
}

// Flattening, with the holder's own choice for a held Vector too short for the values: it is made
// long enough first. A failed storage request on the way leaves it empty and writes nothing more.
// Returns the messages it causes.
std::string flatten(Model& model, bool failRequest) {
  std::string messages;
  // Storage only grows: a Vector that is long enough is kept, and entries past the needed ones
  // keep their old values. With 2 held, 6 needed and a failing request, the result is a message,
  // an empty Vector and false. Needing 0 with no Vector makes an empty one, with no request that
  // could fail.
  const auto room = [&](int needed) {
    if (!model.vector || static_cast<int>(model.vector->size()) < needed) {
      if (failRequest && needed > 0) {
        messages += vectorFailure(needed);
        model.vector = std::vector<double>();
      } else {
        model.vector = std::vector<double>(static_cast<std::size_t>(needed), 0.0);
      }
    }
    return static_cast<int>(model.vector->size()) >= needed;
  };
  // Type 4 falls to the default, since the held Vector is already flat: no change and no message,
  // even when a failure is planned.
  switch (model.valueType) {
    case 1:
      if (room(1)) (*model.vector)[0] = static_cast<double>(model.intValue);
      break;
    case 2:
      if (room(1)) (*model.vector)[0] = model.doubleValue;
      break;
    case 3:
      if (model.id && room(static_cast<int>(model.id->size()))) {
        for (std::size_t i = 0; i < model.id->size(); ++i)
          (*model.vector)[i] = static_cast<double>((*model.id)[i]);
      }
      break;
    case 5:
      if (model.matrix) {
        const MatrixModel m = *model.matrix;
        // Flattening goes row by row, so entries held by column move: in a 2 by 3 matrix, (1, 0)
        // is read at 0 * 2 + 1 = 1 and written at 1 * 3 + 0 = 3.
        if (room(m.rows * m.cols)) {
          for (int i = 0; i < m.rows; ++i) {
            for (int j = 0; j < m.cols; ++j)
              (*model.vector)[static_cast<std::size_t>(i * m.cols + j)] = m.at(i, j);
          }
        }
      }
      break;
    default:
      break;
  }
  return messages;
}

// Call this before planning a failure, because building the Vector requests storage itself and
// could use the plan up.
Vector makeVector(Input& in) {
  Vector v(in.intIn(0, 12));
  for (int i = 0; i < v.size; ++i) v(i) = in.number();
  return v;
}

Matrix makeMatrix(Input& in) {
  // Read in a statement of its own: two reads inside one argument list would have no fixed order,
  // and the same input could give different shapes under different compilers.
  const int rows = in.intIn(0, 5);
  Matrix m(rows, in.intIn(0, 5));
  for (int n = 0; n < m.elementCount; ++n) m.data[n] = in.number();
  return m;
}

// Each step applies one operation to the holder and to the model, then compares the messages and
// the whole state, so a step that disturbs an unrelated slot is caught at once.
void run(Input& in, zdx::CapturingStream& errors) {
  Model model;
  std::string expected;

  // Construction, with a failure of the holder's copy object or of the copy's storage.
  const bool fromMatrix = in.flag();
  // planFailure takes failure - 1, the number of requests let through first: 0 makes the object's
  // own request fail, 1 lets the object succeed and fails its storage.
  const int failure = in.intIn(0, 3);  // 0, 3: none; 1: the object; 2: its storage
  Information* made = nullptr;
  if (fromMatrix) {
    const Matrix source = makeMatrix(in);
    if (failure == 1 || failure == 2) storage::planFailure(failure - 1);
    made = new Information(source);
    // An empty source never makes the second request, so a plan could be left over; clearing it
    // here keeps it from hitting a later, unrelated request.
    storage::clearFailurePlan();
    model.valueType = 5;
    // The type is 5 even when the copy failed. A failed object leaves no Matrix at all; failed
    // storage leaves one of 0 by 0.
    if (failure == 1) {
      expected = "Information::Information -- failed to allocate Matrix\n";
    } else if (failure == 2 && source.elementCount > 0) {
      expected = matrixCopyFailure(source.elementCount);
      model.matrix = MatrixModel{};
    } else {
      model.matrix = modelOf(source);
    }
  } else {
    const Vector source = makeVector(in);
    if (failure == 1 || failure == 2) storage::planFailure(failure - 1);
    made = new Information(source);
    storage::clearFailurePlan();
    model.valueType = 4;
    if (failure == 1) {
      expected = "Information::Information -- failed to allocate Vector\n";
    } else if (failure == 2 && source.size > 0) {
      expected = vectorFailure(source.size);
      model.vector = std::vector<double>();
    } else {
      model.vector = entriesOf(source);
    }
  }
  // A failed check throws out of this function, and the destructor then still frees the holder.
  struct Release {
    Information* info;
    ~Release() { delete info; }
  } release{made};
  Information& info = *made;
  FUZZ_CHECK(errors.written() == expected, "construction messages: " + errors.written());
  errors.clear();
  checkModel(info, model);

  // Holders of types 1 to 3 exist for any creator that sets those codes.
  if (in.byte() < 64) {
    // The type can now name a slot that holds nothing, such as 3 before any ID is stored; printing
    // and flattening must then do nothing. An exhausted input also arrives here and picks 0.
    info.valueType = in.intIn(0, 7);
    model.valueType = info.valueType;
  }

  // Stops at the end of the input, since further reads give zero bytes and would only repeat
  // putInt(0).
  for (int op = 0; op < 48 && !in.empty(); ++op) {
    // One byte gives both the step and the failure: 3 is a putVector with storage available; 135
    // (0x87) is also step 3, since 135 % 11 = 3, but its set top bit plans a failure.
    const std::uint8_t choice = in.byte();
    // A storage request of this step fails (for the steps that may continue after one).
    const bool fail = (choice & 0x80) != 0;
    expected.clear();
    switch (choice % 11) {
      case 0: {
        const int value = static_cast<int>(in.u32());
        FUZZ_CHECK(info.putInt(value) == 0, "putInt returns 0");
        model.intValue = value;
        break;
      }
      case 1: {
        const double value = in.number();
        FUZZ_CHECK(info.putDouble(value) == 0, "putDouble returns 0");
        model.doubleValue = value;
        break;
      }
      case 2: {
        // An ID with spare capacity: made larger, then given fewer entries.
        const int size = in.intIn(0, 10);
        ID source(size + in.intIn(0, 3));
        ID shorter(size > 0 ? size : 1);
        for (int i = 0; i < shorter.size; ++i) shorter(i) = static_cast<int>(in.u32());
        if (size == 0) {
          source = ID(1);
          source.size = 0;  // an empty ID that still has capacity
        } else {
          source = shorter;
        }
        std::vector<int> values(source.data, source.data + source.size);
        // Creating the held ID ends the process when its storage cannot be had; only a
        // replacement of held storage may fail and continue.
        const bool replacing = model.id && values.size() != model.id->size() &&
                               model.idCapacity < static_cast<int>(values.size());
        // Planned only where the model expects a request. With 3 entries in room for 5, storing 4
        // needs none; storing 6 does.
        if (fail && replacing) storage::planFailure(0);
        FUZZ_CHECK(info.putID(source) == 0, "putID returns 0");
        storage::clearFailurePlan();
        if (!model.id) {
          model.id = values;
          // The first store takes over the source's room, not just its entries. Later growth sets
          // the capacity to exactly the new count, and shrinking leaves it as it was.
          model.idCapacity = std::max(source.arraySize, source.size);
        } else if (values.size() != model.id->size()) {
          if (replacing) {
            model.idCapacity = static_cast<int>(values.size());
            if (fail) {
              expected = "WARNING ID::=(ID) - ran out of memory for new array of size" +
                         std::to_string(values.size()) + "\n";
              model.id = std::vector<int>();
              model.idCapacity = 0;
              // Leaves the switch, not just the branch: going on to the assignment below would
              // give the model entries that the held ID lost.
              break;
            }
          }
          model.id = values;
        } else {
          model.id = values;
        }
        break;
      }
      case 3: {
        const bool own = info.vectorValue != nullptr && in.flag();
        const Vector external = makeVector(in);
        const Vector& source = own ? *info.vectorValue : external;
        const std::vector<double> values = entriesOf(source);
        if (fail) storage::planFailure(0);
        FUZZ_CHECK(info.putVector(source) == 0, "putVector returns 0");
        storage::clearFailurePlan();
        if (own) break;  // stored into itself: nothing changes
        if (!model.vector) {
          if (fail && !values.empty()) {
            expected = vectorFailure(static_cast<int>(values.size()));
            model.vector = std::vector<double>();
          } else {
            model.vector = values;
          }
        } else if (model.vector->size() != values.size() && fail && !values.empty()) {
          // A failed assignment leaves the held vector empty, never written through missing storage.
          model.vector = std::vector<double>();
        } else {
          model.vector = values;
        }
        break;
      }
      case 4: {
        const bool own = info.matrixValue != nullptr && in.flag();
        const Matrix external = makeMatrix(in);
        const Matrix& source = own ? *info.matrixValue : external;
        const MatrixModel values = modelOf(source);
        if (fail) storage::planFailure(0);
        FUZZ_CHECK(info.putMatrix(source) == 0, "putMatrix returns 0");
        storage::clearFailurePlan();
        if (own) break;
        const bool hasEntries = !values.entries.empty();
        if (!model.matrix) {
          if (fail && hasEntries) {
            expected = matrixCopyFailure(static_cast<int>(values.entries.size()));
            model.matrix = MatrixModel{};
          } else {
            model.matrix = values;
          }
        } else if ((model.matrix->rows != values.rows || model.matrix->cols != values.cols) && fail &&
                   hasEntries) {
          // The shape decides, not the number of entries: a 3 by 2 source over a held 2 by 3
          // matrix counts as replacing its storage, though both have six.
          model.matrix = MatrixModel{};
        } else {
          model.matrix = values;
        }
        break;
      }
      case 5: {
        // A new text, or a tail of the held text itself.
        std::string text;
        const char* source = nullptr;
        if (info.textValue != nullptr && in.flag()) {
          const std::size_t length = std::char_traits<char>::length(info.textValue);
          // The offset runs from 0 to length, both included; length itself points at the
          // terminator and stores an empty text. From "abcdef", offset 2 stores "cdef".
          source = info.textValue + (length == 0 ? 0 : in.byte() % (length + 1));
          // Copied before the call, because source points into the buffer that putText is about to
          // change.
          text = source;
        } else {
          text = in.bytes(40);
          text = std::string(text.c_str());  // the holder sees it up to its first zero
        }
        const char* before = info.textValue;
        const bool reuse = model.text && model.text->size() >= text.size();
        FUZZ_CHECK(info.putText(source != nullptr ? source : text.c_str()) == 0, "putText returns 0");
        // The pointer is compared only when reuse is required, judged by the current text's
        // length. After "ab" has replaced a longer text, storing four characters may or may not
        // move the buffer.
        if (reuse) FUZZ_CHECK(info.textValue == before, "a text no longer than the held one reuses its buffer");
        model.text = text;
        break;
      }
      case 6: {
        std::ostringstream printed;
        std::ostringstream modelled;
        info.printTo(printed, static_cast<int>(in.u32()));
        for (const Item& item : printedItems(model)) {
          if (item.kind == Item::integer) modelled << item.i;
          if (item.kind == Item::real) modelled << item.d;
          if (item.kind == Item::text) modelled << item.t;
        }
        FUZZ_CHECK(printed.str() == modelled.str(),
                   "printed \"" + printed.str() + "\", expected \"" + modelled.str() + "\"");
        break;
      }
      case 7: {
        zdx::CapturingStream printed;
        info.printTo(printed, static_cast<int>(in.u32()));
        std::vector<zdx::StreamCall> calls;
        for (const Item& item : printedItems(model)) {
          // Calls are compared rather than joined text, so a number and its blank must arrive as
          // two separate writes of the right kind.
          if (item.kind == Item::integer) calls.push_back({"write", {"int", zdx::formatInt(item.i)}});
          if (item.kind == Item::real) calls.push_back({"write", {"double", zdx::formatDouble(item.d)}});
          if (item.kind == Item::text) calls.push_back({"write", {"text", item.t}});
        }
        FUZZ_CHECK(printed.calls() == calls, "host stream printing");
        break;
      }
      case 8:
      case 9: {
        if (fail) storage::planFailure(0);
        Vector* flat = info.asVector();
        storage::clearFailurePlan();
        expected = flatten(model, fail);
        FUZZ_CHECK(flat == info.vectorValue, "asVector returns the held Vector");
        break;
      }
      default: {
        // The value type is the creator's to set; a holder reads it at every print and flattening.
        if (in.byte() < 32) {
          info.valueType = in.intIn(0, 7);
          model.valueType = info.valueType;
        }
        break;
      }
    }
    // Checked after every step, silent ones too, and cleared below so that a message is charged to
    // the step that caused it.
    FUZZ_CHECK(errors.written() == expected, "step " + std::to_string(choice % 11) + ": messages \"" +
                                                 errors.written() + "\", expected \"" + expected + "\"");
    errors.clear();
    checkModel(info, model);
  }
}

}  // namespace

// library is declared first and destroyed last, after run has freed the holder, so the error
// stream is still bound while the holder is destroyed.
void information(const std::uint8_t* data, std::size_t size) {
  CapturedLibrary library;
  Input in(data, size);
  run(in, library.errors);
}

}  // namespace plenarix::fuzz
