// A recorded response: the latest value of one recorded quantity, refreshed on request.
#pragma once

#include <iosfwd>

#include "framework/Information.h"

class OutputStream;
struct Vector;
struct Matrix;

// The order of the virtual operations is the host's interface: a host calls them by position.
// It is the order of the rows of boundary/services/OperationTables.h (checked by
// tests/interface/OperationSlotTest.cpp). Append only.
class Response {
 public:
  // The initial value (and so the kind and size) of the recorded quantity; copied, not kept.
  explicit Response(const Vector& value);
  explicit Response(const Matrix& value);

  virtual ~Response();
  // Refreshes the value: 0 on success, negative on failure.
  virtual int fetch() = 0;
  // Refreshes the value's sensitivity to parameter gradIndex; by default 0, with nothing done.
  virtual int fetchSensitivity(int gradIndex);
  virtual Information& information();
  // Forward to the Information's own printing.
  virtual void printTo(std::ostream& stream, int flag);
  virtual void printTo(OutputStream& stream, int flag);

 protected:
  Information info;
};
