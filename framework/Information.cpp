#include "framework/Information.h"

#include <cstring>
#include <new>
#include <ostream>

#include "boundary/services/ErrorStream.h"
#include "boundary/services/HostServices.h"
#include "matrix/Assign.h"
#include "matrix/ID.h"
#include "matrix/Matrix.h"
#include "matrix/Storage.h"
#include "matrix/Vector.h"

namespace {

// Makes `target` hold at least `needed` entries: created when missing, replaced by a longer one
// when too short (its entries are all rewritten by the caller), kept as it is when long enough.
// Returns whether the entries can be written: a failed storage request leaves it short.
bool makeRoom(Vector*& target, int needed) {
  if (target == nullptr) {
    target = new (std::nothrow) Vector(needed);
    if (target == nullptr) return false;
  } else if (target->size < needed) {
    *target = Vector(needed);
  }
  return target->size >= needed;
}

// Both printTo variants write the same items; only the way an item reaches the stream differs.
template <class Put>
void printItems(const Information& info, Put put) {
  switch (info.valueType) {
    case Information::intKind:
      put(info.intValue);
      put(" ");
      break;
    case Information::doubleKind:
      put(info.doubleValue);
      put(" ");
      break;
    case Information::idKind:
      if (info.idValue != nullptr) {
        const ID& id = *info.idValue;
        for (int i = 0; i < id.size; ++i) {
          put(id(i));
          put(" ");
        }
      }
      break;
    case Information::vectorKind:
      if (info.vectorValue != nullptr) {
        const Vector& v = *info.vectorValue;
        for (int i = 0; i < v.size; ++i) {
          put(v(i));
          put(" ");
        }
      }
      break;
    case Information::matrixKind:
      if (info.matrixValue != nullptr) {
        const Matrix& m = *info.matrixValue;
        for (int i = 0; i < m.rows; ++i) {
          for (int j = 0; j < m.cols; ++j) {
            put(m(i, j));
            put(" ");
          }
          put("\n");
        }
      }
      break;
    default:
      break;
  }
}

}  // namespace

Information::Information(const Vector& value)
    : valueType(vectorKind),
      intValue(0),
      doubleValue(0.0),
      idValue(nullptr),
      vectorValue(plenarix::storage::requestObject<Vector>(value)),
      matrixValue(nullptr),
      textValue(nullptr) {
  if (vectorValue == nullptr) {
    plenarix::errorStream().write("Information::Information -- failed to allocate Vector\n");
  }
}

Information::Information(const Matrix& value)
    : valueType(matrixKind),
      intValue(0),
      doubleValue(0.0),
      idValue(nullptr),
      vectorValue(nullptr),
      matrixValue(plenarix::storage::requestObject<Matrix>(value)),
      textValue(nullptr) {
  if (matrixValue == nullptr) {
    plenarix::errorStream().write("Information::Information -- failed to allocate Matrix\n");
  }
}

Information::~Information() {
  delete idValue;
  delete vectorValue;
  delete matrixValue;
  delete[] textValue;
}

int Information::putInt(int value) {
  intValue = value;
  return 0;
}

int Information::putDouble(double value) {
  doubleValue = value;
  return 0;
}

int Information::putID(const ID& value) {
  if (idValue != nullptr) {
    *idValue = value;
  } else {
    idValue = new (std::nothrow) ID(value);
    if (idValue == nullptr) return -1;
  }
  return 0;
}

int Information::putVector(const Vector& value) {
  // A host vector that claims entries without storage would be read through null.
  if (value.size > 0 && value.data == nullptr) {
    plenarix::errorStream()
        .write("Information::putVector - vector of ")
        .write(value.size)
        .write(" entries without storage\n");
    return -1;
  }
  // Assignment of the held Vector to itself changes nothing, so readers that fill the held
  // Vector in place may store it back.
  if (vectorValue != nullptr) {
    plenarix::assign(*vectorValue, value);
  } else {
    vectorValue = new (std::nothrow) Vector(value);
    if (vectorValue == nullptr) return -1;
  }
  return 0;
}

int Information::putMatrix(const Matrix& value) {
  // A host matrix that claims entries without storage would be read through null.
  if (value.elementCount > 0 && value.data == nullptr) {
    plenarix::errorStream()
        .write("Information::putMatrix - matrix of ")
        .write(value.elementCount)
        .write(" entries without storage\n");
    return -1;
  }
  if (matrixValue != nullptr) {
    plenarix::assign(*matrixValue, value);
  } else {
    matrixValue = new (std::nothrow) Matrix(value);
    if (matrixValue == nullptr) return -1;
  }
  return 0;
}

int Information::putText(const char* text) {
  if (text == nullptr) text = "";
  const std::size_t length = std::strlen(text);
  // The held text's length decides, not the buffer's size: a buffer that once held a long text is
  // replaced as soon as a text longer than the current one arrives.
  if (textValue != nullptr && std::strlen(textValue) >= length) {
    // The text may lie inside the buffer itself.
    std::memmove(textValue, text, length + 1);
    return 0;
  }
  // Copied before the old buffer goes, in case the text lies inside it.
  char* buffer = new (std::nothrow) char[length + 1];
  if (buffer == nullptr) return -1;
  std::memcpy(buffer, text, length + 1);
  delete[] textValue;
  textValue = buffer;
  return 0;
}

void Information::printTo(std::ostream& stream, int /*flag*/) {
  printItems(*this, [&stream](const auto& item) { stream << item; });
}

void Information::printTo(OutputStream& stream, int /*flag*/) {
  printItems(*this, [&stream](const auto& item) { stream.write(item); });
}

Vector* Information::asVector() {
  switch (valueType) {
    case intKind:
      if (makeRoom(vectorValue, 1)) (*vectorValue)(0) = static_cast<double>(intValue);
      break;
    case doubleKind:
      if (makeRoom(vectorValue, 1)) (*vectorValue)(0) = doubleValue;
      break;
    case idKind:
      if (idValue != nullptr) {
        const ID& id = *idValue;
        if (makeRoom(vectorValue, id.size)) {
          for (int i = 0; i < id.size; ++i) (*vectorValue)(i) = static_cast<double>(id(i));
        }
      }
      break;
    case matrixKind:
      if (matrixValue != nullptr) {
        const Matrix& m = *matrixValue;
        // The Matrix stores column by column; the flattened Vector is in row order.
        if (makeRoom(vectorValue, m.rows * m.cols)) {
          for (int i = 0; i < m.rows; ++i) {
            for (int j = 0; j < m.cols; ++j) (*vectorValue)(i * m.cols + j) = m(i, j);
          }
        }
      }
      break;
    default:
      // A Vector is already flat; other kinds have nothing to flatten.
      break;
  }
  return vectorValue;
}
