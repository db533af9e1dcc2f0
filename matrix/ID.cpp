/*
 * Manages an int array whose capacity may exceed its size, taking ints from the storage functions
 * and giving them back only when they are not borrowed. A failed request ends the process in a
 * constructor, while assignment reports it and leaves an empty ID.
 */
#include "matrix/ID.h"

#include <algorithm>
#include <cstdlib>

#include "boundary/services/ErrorStream.h"
#include "matrix/Storage.h"

ID::ID(int n) : size(0), data(nullptr), arraySize(0), borrowed(0) {
  // The library only asks for positive sizes; anything else is an empty ID.
  if (n <= 0) return;
  size = n;
  arraySize = n;
  data = plenarix::storage::requestInts(n);
  if (data == nullptr) {
    plenarix::errorStream().write("ID::ID(int): ran out of memory with size ").write(n).write("\n");
    std::exit(-1);
  }
  std::fill_n(data, n, 0);
}

ID::ID(const ID& source)
    : size(source.size),
      data(nullptr),
      // Capacity is never below the size, even for a host object that breaks that rule.
      arraySize(std::max(source.arraySize, source.size)),
      borrowed(0) {
  if (arraySize <= 0) return;
  data = plenarix::storage::requestInts(arraySize);
  if (data == nullptr) {
    plenarix::errorStream().write("ID::ID(ID): ran out of memory with arraySize ").write(arraySize).write("\n");
    std::exit(-1);
  }
  // Spare ints past size are left unset.
  if (size > 0) std::copy_n(source.data, size, data);
}

ID::~ID() {
  if (borrowed == 0) plenarix::storage::releaseInts(data);
}

ID& ID::operator=(const ID& source) {
  if (this == &source) return *this;
  if (size != source.size) {
    // With size 3 and arraySize 8, a source of 5 is copied in place and arraySize stays 8; a
    // source of 10 needs new storage.
    if (arraySize < source.size) {
      arraySize = source.size;
      if (borrowed == 0) plenarix::storage::releaseInts(data);
      data = plenarix::storage::requestInts(arraySize);
      // The new block is this object's own, so the destructor must free it.
      borrowed = 0;
      if (data == nullptr) {
        plenarix::errorStream()
            .write("WARNING ID::=(ID) - ran out of memory ")
            .write("for new array of size")
            .write(arraySize)
            .write("\n");
        size = 0;
        arraySize = 0;
        return *this;
      }
    }
    size = source.size;
  }
  if (size > 0) std::copy_n(source.data, size, data);
  return *this;
}
