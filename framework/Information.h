// A holder for one recorded value (an int, a double, an ID, a Vector or a Matrix) plus a text.
#pragma once

#include <iosfwd>

class OutputStream;
struct ID;
struct Vector;
struct Matrix;

// The order of the virtual operations is the host's interface: a host calls them by position.
// It is the order of the rows of boundary/services/OperationTables.h (checked by
// tests/interface/OperationSlotTest.cpp). Append only.
//
// `valueType` says which field printTo and asVector look at; the store operations write their own
// field whatever the type, so a value stored under another kind stays there, unprinted. The
// Information owns the ID, Vector, Matrix and text buffer behind its pointers.
class Information {
 public:
  // Kinds of value held; set at construction, never changed.
  enum Kind { intKind = 1, doubleKind = 2, idKind = 3, vectorKind = 4, matrixKind = 5 };

  // Type 4, holding a copy of `value`. When the copy object cannot be had: a message, no Vector.
  explicit Information(const Vector& value);
  // Type 5, holding a copy of `value`. When the copy object cannot be had: a message, no Matrix.
  explicit Information(const Matrix& value);
  // An Information owns what it points to; a copy would release it twice.
  Information(const Information&) = delete;
  Information& operator=(const Information&) = delete;

  // Releases the ID, Vector, Matrix and text buffer, each when present.
  virtual ~Information();

  virtual int putInt(int value);        // 0
  virtual int putDouble(double value);  // 0
  // Assigns into the held object (adopting the argument's size), or creates it as a copy; 0.
  virtual int putID(const ID& value);
  virtual int putVector(const Vector& value);
  virtual int putMatrix(const Matrix& value);
  // Keeps a private copy of a zero-terminated text; null stores the empty text. 0.
  virtual int putText(const char* text);

  // Writes the value of the current kind, each entry followed by " " and each matrix row by
  // "\n"; the flag is ignored. The text is never printed.
  virtual void printTo(std::ostream& stream, int flag);
  virtual void printTo(OutputStream& stream, int flag);

  // Flattens the value of the current kind into the held Vector (a matrix row by row) and
  // returns it; null when there is none. The Vector is created, or lengthened, as needed.
  virtual Vector* asVector();

  int valueType;
  int intValue;
  double doubleValue;
  ID* idValue;
  Vector* vectorValue;
  Matrix* matrixValue;
  char* textValue;
};
