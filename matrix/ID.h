// A dense array of ints with spare capacity, whose layout is shared with the host.
#pragma once

#include <cstddef>

// Warning: the field order and widths are the host's interface. `size` <= `arraySize`; the ints from
// `size` up to `arraySize` may be uninitialised. Storage with `borrowed` nonzero is never freed here.
struct ID {
  int size;
  int* data;
  int arraySize;
  int borrowed;

  // n ints, all 0, with arraySize n. A failed storage request ends the process.
  explicit ID(int n);
  // Takes the source's size and capacity. A failed storage request ends the process.
  ID(const ID& source);
  ~ID();
  // Takes the source's size and elements, reusing the storage when it is large enough.
  ID& operator=(const ID& source);

  // No range check: the caller keeps i below size.
  int& operator()(int i) { return data[i]; }
  const int& operator()(int i) const { return data[i]; }
};

static_assert(offsetof(ID, size) == 0);
static_assert(offsetof(ID, data) == 8);
static_assert(offsetof(ID, arraySize) == 16);
static_assert(offsetof(ID, borrowed) == 20);
static_assert(sizeof(ID) == 24);
