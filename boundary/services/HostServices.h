// Everything that crosses the boundary between a Zendrix host and this plug-in.
//
// A host implements the services declared here (an output stream, the command-word readers, a data
// channel) without any other header of the library. The shared containers are only forward-declared:
// their layout is pinned in matrix/Vector.h, matrix/Matrix.h and matrix/ID.h.
//
// The order of the virtual operations of every class below is the host's binary interface (Itanium
// C++ ABI): operations are only ever appended, never reordered or removed.
#pragma once

struct Vector;
struct Matrix;
struct ID;

// A host output stream. The plug-in calls only valueTag, openTag, closeTag, both addAttribute,
// and the four write operations; the others are host operations that sit between them in the
// host's table.
class OutputStream {
 public:
  enum class FloatFormat { general = 0, fixed = 1, scientific = 2 };

  virtual ~OutputStream() = default;

  // Host-only formatting controls.
  virtual int setPrecision(int digits) = 0;
  virtual int setFloatFormat(FloatFormat format) = 0;

  // One complete element `<name>value</name>`; it needs no closeTag.
  virtual int valueTag(const char* name, const char* value) = 0;
  // Opens an element; closeTag closes the innermost one still open.
  virtual int openTag(const char* name) = 0;
  virtual int closeTag() = 0;
  // Attributes of the innermost open element.
  virtual int addAttribute(const char* name, const char* value) = 0;
  virtual int addAttribute(const char* name, int value) = 0;
  virtual int addAttribute(const char* name, double value) = 0;

  // Raw bytes, written as they are.
  virtual OutputStream& write(const char* bytes, int count) = 0;
  // Each write returns the stream it was called on, so that one message is one chain of writes.
  virtual OutputStream& write(double value) = 0;
  virtual OutputStream& write(int value) = 0;
  virtual OutputStream& write(const void* address) = 0;
  virtual OutputStream& write(const char* text) = 0;

  // Host-only: pushes buffered output to its destination.
  virtual int flush() = 0;
};

// The command-word readers. `count` holds the number of values wanted; the result is negative on
// failure. A successful read consumes the words it read.
using ReadIntsFunction = int (*)(int* count, int* values);
using ReadDoublesFunction = int (*)(int* count, double* values);
// The number of words of the current command not read yet.
using RemainingArgsFunction = int (*)();

// A host data channel: records keyed by (database tag, commit tag). Results are negative on failure.
// `peer` is an optional peer address; the plug-in always passes null.
class DataChannel {
 public:
  virtual ~DataChannel() = default;

  // Host-only: whether the channel is a data store (keeps records) rather than a link to another
  // process, and its connection setup.
  virtual bool isDatastore() const = 0;
  virtual int setUpConnection() = 0;

  virtual int transmitVector(int dbTag, int commitTag, const Vector& record, const void* peer) = 0;
  // Fills the record's existing storage in place.
  virtual int receiveVector(int dbTag, int commitTag, Vector& record, const void* peer) = 0;

  // Host-only: integer records, for the host's own bookkeeping.
  virtual int transmitID(int dbTag, int commitTag, const ID& record, const void* peer) = 0;
  virtual int receiveID(int dbTag, int commitTag, ID& record, const void* peer) = 0;
};

// Handed to a receive so that an object could rebuild the objects it owns; this plug-in never uses it.
class ObjectBroker {
 public:
  virtual ~ObjectBroker() = default;
};

// The two exports, as a host looks them up.
extern "C" {
// setGlobalPointers: position 1 is the host's error stream, 5 and 6 the integer and double word
// readers, 21 the remaining-word counter; every other position is ignored (a host may pass null).
using SetGlobalPointersFunction = void (*)(OutputStream* errorStream, void* p2, void* p3, void* p4,
                                           ReadIntsFunction readInts, ReadDoublesFunction readDoubles, void* p7,
                                           void* p8, void* p9, void* p10, void* p11, void* p12, void* p13,
                                           void* p14, void* p15, void* p16, void* p17, void* p18, void* p19,
                                           void* p20, RemainingArgsFunction remainingArgs);

// ZDX_<Type>: reads the current command's words through the bound readers and returns a new
// section (the address of its TaggedObject view, owned by the host), or null after a warning.
using SectionCommandFunction = void* (*)();
}
