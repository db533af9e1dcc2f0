/*
 * Builds the sparsity pattern of a stiffness matrix with two unknowns per node, then sums element
 * matrices into it. stiffnessPattern() gathers, for this process's nodes, the ascending list of
 * nodes that share an element with them, turns each list into two rows with equal columns, and
 * returns the matrix assembled. An Insertion on such a matrix borrows PETSc's row, column and
 * value arrays, so add() can write sums straight into them, while rows owned by other processes go
 * through MatSetValues. finish() must follow the last add(): it hands the arrays back and runs the
 * assembly that delivers those rows.
 */
#include "host/membrane/Insertion.h"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <string>

#include "host/membrane/Model.h"
#include "host/membrane/Parallel.h"
#include "host/membrane/System.h"

namespace zdx::membrane {
namespace {

using std::size_t;

// PetscInt has 32 or 64 bits depending on how PETSc was configured; the cast gives std::to_string
// one type for both.
std::string rowName(PetscInt row) { return std::to_string(static_cast<long long>(row)); }

// Reads rows[a + 1], so the caller must have checked that the count is even. 6, 7 passes; 7, 8
// fails because the first is odd, and 6, 8 because the two are not consecutive.
void requirePair(const PetscInt* rows, int a) {
  if (rows[a] % 2 != 0 || rows[a + 1] != rows[a] + 1) {
    throw ModelError("the unknowns of a node must be the pair 2 g, 2 g + 1 (given " + rowName(rows[a]) + ", " +
                     rowName(rows[a + 1]) + ")");
  }
}

// The arrays of a sequential matrix made on them, kept as long as the matrix.
struct Arrays {
  std::unique_ptr<PetscInt[]> start, columns;
  std::unique_ptr<PetscScalar[]> values;
  // Has the signature PETSc wants for a container's destroy function; the 0 returned means
  // success. The pointer must come from `new Arrays`, as make_unique gives it.
  static PetscErrorCode destroy(void* arrays) {
    delete static_cast<Arrays*>(arrays);
    return 0;
  }
};

// On one process the matrix is made on arrays filled here, row by row, without any search.
Mat sequentialPattern(PetscInt rows, const std::vector<PetscInt>& neighbours, const std::vector<PetscInt>& start,
                      const std::vector<PetscInt>& filled) {
  const size_t blocks = filled.size();
  auto arrays = std::make_unique<Arrays>();
  arrays->start.reset(new PetscInt[static_cast<size_t>(rows) + 1]);
  PetscInt entries = 0;
  // Node k gives two rows of 2 * filled[k] entries each. With filled = {2, 3} the row starts are
  // 0, 4, 8, 14, and the closing one, set after the loop, is 20.
  for (size_t k = 0; k < blocks; ++k) {
    arrays->start[2 * k] = entries;
    arrays->start[2 * k + 1] = entries + 2 * filled[k];
    entries += 4 * filled[k];
  }
  arrays->start[static_cast<size_t>(rows)] = entries;
  // At least one element is allocated, so a matrix without entries still gets real arrays.
  arrays->columns.reset(new PetscInt[static_cast<size_t>(std::max<PetscInt>(entries, 1))]);
  arrays->values.reset(new PetscScalar[static_cast<size_t>(std::max<PetscInt>(entries, 1))]);
  // -0.0 rather than 0.0, because -0.0 + x is exactly x for every x, even x = -0.0, whereas 0.0 +
  // -0.0 gives 0.0. The first value added to an entry is thus kept to the bit.
  std::fill(arrays->values.get(), arrays->values.get() + entries, -0.0);
  for (size_t k = 0; k < blocks; ++k) {
    const PetscInt* list = neighbours.data() + start[k];
    PetscInt* first = arrays->columns.get() + arrays->start[2 * k];
    PetscInt* second = first + 2 * filled[k];
    for (PetscInt i = 0; i < filled[k]; ++i) {
      // Neighbour node n becomes the columns 2 n and 2 n + 1 in both rows. As the node list is
      // ascending, so are the columns, which the binary search in place() relies on.
      first[2 * i] = second[2 * i] = 2 * list[i];
      first[2 * i + 1] = second[2 * i + 1] = 2 * list[i] + 1;
    }
  }
  Mat matrix = nullptr;
  PetscContainer keeper = nullptr;
  // Runs on success and on a throw. The reference to the keeper is dropped either way: once
  // composed, the matrix holds its own reference to it. The matrix is destroyed only while `done`
  // is still false.
  struct Pending {
    Mat& matrix;
    PetscContainer& keeper;
    bool done = false;
    ~Pending() {
      PetscContainerDestroy(&keeper);
      if (!done && matrix != nullptr) MatDestroy(&matrix);
    }
  } pending{matrix, keeper};
  // PETSc uses these arrays in place and neither copies nor frees them, so they have to outlive
  // the matrix.
  checkPetsc(MatCreateSeqAIJWithArrays(PETSC_COMM_WORLD, rows, rows, arrays->start.get(), arrays->columns.get(),
                                       arrays->values.get(), &matrix),
             "creating the stiffness matrix");
  // The matrix holds its arrays from here on, and frees them with itself.
  checkPetsc(PetscContainerCreate(PETSC_COMM_SELF, &keeper), "keeping the matrix arrays");
  checkPetsc(PetscContainerSetPointer(keeper, arrays.get()), "keeping the matrix arrays");
  checkPetsc(PetscContainerSetUserDestroy(keeper, Arrays::destroy), "keeping the matrix arrays");
  // Ownership passes here, once the container knows how to free the arrays. Releasing earlier
  // would leak them if a call above failed; not releasing would free them twice.
  arrays.release();
  checkPetsc(PetscObjectCompose(reinterpret_cast<PetscObject>(matrix), "membrane_arrays",
                                reinterpret_cast<PetscObject>(keeper)),
             "keeping the matrix arrays");
  checkPetsc(MatSetBlockSize(matrix, 2), "setting the block size");
  checkPetsc(MatSetOption(matrix, MAT_NEW_NONZERO_LOCATION_ERR, PETSC_TRUE), "setting a matrix option");
  pending.done = true;
  return matrix;
}

}  // namespace

// Collective on PETSC_COMM_WORLD. `elements` is run once to collect neighbours and, with
// ownElementsOnly on several processes, a second time to send entries to other owners, so it must
// give the same elements each time.
Mat stiffnessPattern(PetscInt localRows, PetscInt firstRow, PetscInt globalRows,
                     const std::vector<PetscInt>& rowNonzeros, const std::vector<PetscInt>& rowOffProcess,
                     const ElementRows& elements, bool ownElementsOnly) {
  // Both starts and sizes must be even, because everything below counts in nodes: a node split
  // between two processes would have no owner for its pair of rows.
  if (localRows % 2 != 0 || firstRow % 2 != 0 || rowNonzeros.size() != static_cast<size_t>(localRows) ||
      rowOffProcess.size() != static_cast<size_t>(localRows)) {
    throw ModelError("the stiffness rows of a process must be whole pairs of a node's unknowns, each counted");
  }
  const auto blocks = static_cast<size_t>(localRows / 2);
  const PetscInt firstNode = firstRow / 2;
  const PetscInt endNode = firstNode + static_cast<PetscInt>(blocks);
  // Each of this process's nodes with the nodes it shares an element with (itself included),
  // ascending, in the room its two rows were counted for.
  std::vector<PetscInt> start(blocks + 1, 0);
  // The room is read from the first row of each pair and halved to count nodes: 6 entries in own
  // columns and 2 in others' leave room for 4 neighbours. start[k] is where node k's list begins
  // in `neighbours`.
  for (size_t k = 0; k < blocks; ++k) start[k + 1] = start[k] + (rowNonzeros[2 * k] + rowOffProcess[2 * k]) / 2;
  std::vector<PetscInt> neighbours(static_cast<size_t>(start[blocks]));
  std::vector<PetscInt> filled(blocks, 0);
  together([&] {
    elements([&](int count, const PetscInt* rows) {
      if (count % 2 != 0) throw ModelError("an element's unknowns must come in pairs, two for each node");
      for (int a = 0; a < count; a += 2) {
        requirePair(rows, a);
        const PetscInt node = rows[a] / 2;
        // Only rows of this process's nodes are collected; a column node may belong to any
        // process.
        if (node < firstNode || node >= endNode) continue;
        const auto k = static_cast<size_t>(node - firstNode);
        PetscInt* list = neighbours.data() + start[k];
        const PetscInt room = start[k + 1] - start[k];
        PetscInt& size = filled[k];
        for (int b = 0; b < count; b += 2) {
          requirePair(rows, b);
          const PetscInt other = rows[b] / 2;
          // Insertion into a sorted list, searched from its end. Adding 5 to {3, 7} stops at place
          // 1, shifts 7 up and gives {3, 5, 7}.
          PetscInt at = size;
          while (at > 0 && list[at - 1] > other) --at;
          // Elements sharing an edge repeat their neighbours. This test comes before the one for
          // room, so a full list still accepts a node it already holds.
          if (at > 0 && list[at - 1] == other) continue;
          // Without this stop the insertion would run into the list of the next node.
          if (size == room) {
            throw ModelError("the elements join more unknowns to row " + rowName(rows[a]) +
                             " than were counted (" + rowName(2 * room) + ")");
          }
          std::copy_backward(list + at, list + size, list + size + 1);
          list[at] = other;
          ++size;
        }
      }
    });
  });

  // The exact row lengths, in this process's columns and in the others'.
  std::vector<PetscInt> own(static_cast<size_t>(localRows), 0);
  std::vector<PetscInt> others(static_cast<size_t>(localRows), 0);
  PetscInt longest = 0;
  for (size_t k = 0; k < blocks; ++k) {
    const PetscInt* list = neighbours.data() + start[k];
    PetscInt inside = 0;
    // PETSc preallocates the two column ranges separately. A node with 5 neighbours, 4 of them on
    // this process, gets 8 entries per row in its own columns and 2 in the others'.
    for (PetscInt i = 0; i < filled[k]; ++i) inside += list[i] >= firstNode && list[i] < endNode ? 1 : 0;
    own[2 * k] = own[2 * k + 1] = 2 * inside;
    others[2 * k] = others[2 * k + 1] = 2 * (filled[k] - inside);
    longest = std::max(longest, 2 * filled[k]);
  }

  int processes = 1;
  MPI_Comm_size(PETSC_COMM_WORLD, &processes);
  if (processes == 1) return sequentialPattern(localRows, neighbours, start, filled);

  Mat matrix = nullptr;
  struct Pending {
    Mat& matrix;
    bool done = false;
    ~Pending() {
      if (!done && matrix != nullptr) MatDestroy(&matrix);
    }
  } pending{matrix};
  checkPetsc(MatCreate(PETSC_COMM_WORLD, &matrix), "creating the stiffness matrix");
  checkPetsc(MatSetSizes(matrix, localRows, localRows, globalRows, globalRows), "sizing the stiffness matrix");
  checkPetsc(MatSetType(matrix, MATAIJ), "choosing the matrix type");
  checkPetsc(MatSetBlockSize(matrix, 2), "setting the block size");
  // When each process holds only its own elements, a row of a node on the border between
  // processes also takes entries from the neighbours' elements, which only the counts given
  // (summed over the processes) include.
  const std::vector<PetscInt>& ownCount = ownElementsOnly ? rowNonzeros : own;
  const std::vector<PetscInt>& othersCount = ownElementsOnly ? rowOffProcess : others;
  // PETSc ignores a preallocation call that does not fit the matrix's type; with several
  // processes, the MPI one below takes effect.
  checkPetsc(MatSeqAIJSetPreallocation(matrix, 0, ownCount.data()), "preallocating the stiffness matrix");
  checkPetsc(MatMPIAIJSetPreallocation(matrix, 0, ownCount.data(), 0, othersCount.data()),
             "preallocating the stiffness matrix");
  // An entry beyond the preallocated room becomes an error instead of a slow reallocation.
  checkPetsc(MatSetOption(matrix, MAT_NEW_NONZERO_ALLOCATION_ERR, PETSC_TRUE), "setting a matrix option");
  std::vector<PetscInt> columns(static_cast<size_t>(longest));
  // (An element row is at most 8 long, and is sent whole below.)
  const std::vector<PetscScalar> identities(static_cast<size_t>(std::max<PetscInt>(longest, 8)), -0.0);
  for (size_t k = 0; k < blocks; ++k) {
    const PetscInt* list = neighbours.data() + start[k];
    const PetscInt length = 2 * filled[k];
    for (PetscInt i = 0; i < filled[k]; ++i) {
      columns[static_cast<size_t>(2 * i)] = 2 * list[i];
      columns[static_cast<size_t>(2 * i + 1)] = 2 * list[i] + 1;
    }
    for (PetscInt d = 0; d < 2; ++d) {
      const PetscInt row = firstRow + 2 * static_cast<PetscInt>(k) + d;
      // INSERT_VALUES here and in the loop for other processes' rows: PETSc does not allow
      // inserting and adding to be mixed before an assembly. Repeated positions do no harm, since
      // each insertion writes the same -0.0.
      checkPetsc(MatSetValues(matrix, 1, &row, length, columns.data(), identities.data(), INSERT_VALUES),
                 "making the stiffness pattern");
    }
  }
  if (ownElementsOnly) {
    // The entries this process's elements have in the rows of other processes' nodes, sent to
    // their patterns at the assembly.
    together([&] {
      elements([&](int count, const PetscInt* rows) {
        for (int a = 0; a < count; ++a) {
          if (rows[a] / 2 >= firstNode && rows[a] / 2 < endNode) continue;
          checkPetsc(MatSetValues(matrix, 1, rows + a, count, rows, identities.data(), INSERT_VALUES),
                     "making the stiffness pattern");
        }
      });
    });
  }
  // Collective: moves the entries meant for other processes to their owners and squeezes out
  // preallocated room that stayed unused.
  checkPetsc(MatAssemblyBegin(matrix, MAT_FINAL_ASSEMBLY), "making the stiffness pattern");
  checkPetsc(MatAssemblyEnd(matrix, MAT_FINAL_ASSEMBLY), "making the stiffness pattern");
  // Nothing outside the pattern may enter later.
  checkPetsc(MatSetOption(matrix, MAT_NEW_NONZERO_LOCATION_ERR, PETSC_TRUE), "setting a matrix option");
  pending.done = true;
  return matrix;
}

// Keeps the matrix handle and chooses how add() will work. Only an assembled matrix of the
// sequential or MPI AIJ type is opened for direct writing, since only then is its pattern fixed;
// for others the constructor returns with nothing opened.
Insertion::Insertion(Mat target) : matrix(target) {
  checkPetsc(MatGetOwnershipRange(matrix, &firstRow, &endRow), "reading the matrix rows");
  checkPetsc(MatGetOwnershipRangeColumn(matrix, &firstColumn, &endColumn), "reading the matrix columns");
  PetscBool sequential = PETSC_FALSE;
  PetscBool distributed = PETSC_FALSE;
  checkPetsc(PetscObjectTypeCompare(reinterpret_cast<PetscObject>(matrix), MATSEQAIJ, &sequential),
             "reading the matrix type");
  checkPetsc(PetscObjectTypeCompare(reinterpret_cast<PetscObject>(matrix), MATMPIAIJ, &distributed),
             "reading the matrix type");
  PetscBool assembled = PETSC_FALSE;
  checkPetsc(MatAssembled(matrix, &assembled), "reading the matrix state");
  if (assembled != PETSC_TRUE || (sequential != PETSC_TRUE && distributed != PETSC_TRUE)) return;
  if (sequential == PETSC_TRUE) {
    diagonal.matrix = matrix;
  } else {
    // A distributed AIJ matrix keeps its local rows as two sequential matrices: one for this
    // process's columns, one for the rest. The second numbers its columns compactly, and
    // offColumns gives the global column of each, ascending.
    checkPetsc(MatMPIAIJGetSeqAIJ(matrix, &diagonal.matrix, &offDiagonal.matrix, &offColumns),
               "reading the matrix blocks");
    checkPetsc(MatGetSize(offDiagonal.matrix, nullptr, &offColumnCount), "reading the matrix blocks");
  }
  opened = true;
  open(diagonal);
  if (offDiagonal.matrix != nullptr) open(offDiagonal);
  direct = true;
}

// Gives the arrays back if finish() was not reached, for instance during a throw. It does not
// assemble, and it swallows errors because a destructor must not throw.
Insertion::~Insertion() {
  if (!opened) return;
  try {
    close(diagonal);
    close(offDiagonal);
  } catch (...) {  // NOLINT(bugprone-empty-catch): nothing more can be done on the way out
  }
}

void Insertion::open(Block& block) {
  PetscBool done = PETSC_FALSE;
  checkPetsc(
      MatGetRowIJ(block.matrix, 0, PETSC_FALSE, PETSC_FALSE, &block.rows, &block.start, &block.columns, &done),
      "reading the matrix pattern");
  if (done != PETSC_TRUE) throw ModelError("the matrix does not give its pattern");
  checkPetsc(MatSeqAIJGetArray(block.matrix, &block.values), "reading the matrix values");
}

// Undoes open(), also for a block that was never set or only half opened. The pointers are cleared
// at the end, so a second call restores nothing.
void Insertion::close(Block& block) {
  if (block.matrix == nullptr) return;
  if (block.values != nullptr)
    checkPetsc(MatSeqAIJRestoreArray(block.matrix, &block.values), "writing the matrix");
  if (block.start != nullptr) {
    PetscBool done = PETSC_FALSE;
    checkPetsc(MatRestoreRowIJ(block.matrix, 0, PETSC_FALSE, PETSC_FALSE, &block.rows, &block.start,
                               &block.columns, &done),
               "reading the matrix pattern");
  }
  block.values = nullptr;
  block.start = nullptr;
  block.columns = nullptr;
}

// Returns the place of `column` within the row, or -1 if the pattern lacks it. Row and column are
// numbered within the block. The two guesses are tried first, negative ones being skipped: in a
// row with columns {0, 1, 4, 5}, column 4 with guess 2 is found at once, while column 3 goes
// through the search and gives -1.
PetscInt Insertion::place(const Block& block, PetscInt row, PetscInt column, PetscInt first, PetscInt second) {
  const PetscInt begin = block.start[row];
  const PetscInt length = block.start[row + 1] - begin;
  const PetscInt* columns = block.columns + begin;
  if (first >= 0 && first < length && columns[first] == column) return first;
  if (second >= 0 && second < length && columns[second] == column) return second;
  const PetscInt* at = std::lower_bound(columns, columns + length, column);
  return at != columns + length && *at == column ? static_cast<PetscInt>(at - columns) : -1;
}

// `values` is the count by count element matrix, row by row. Elements whose nodes all belong to
// this process go in by node pairs; the others go entry by entry or through MatSetValues.
void Insertion::add(int count, const PetscInt* rows, const double* values) {
  constexpr int most = 16;
  bool pairs = direct && count <= most && count % 2 == 0;
  for (int a = 0; pairs && a < count; a += 2) {
    pairs = rows[a] % 2 == 0 && rows[a + 1] == rows[a] + 1 && rows[a] >= firstRow && rows[a] < endRow &&
            rows[a] >= firstColumn && rows[a] < endColumn;
  }
  // Every node of the element is this process's (always so on one process): each node pair's
  // four entries lie two by two in the node's two rows, which hold the same columns, so one place
  // is found per pair of nodes. Each entry takes one value per element, so the order within the
  // element leaves the sums as they are.
  if (pairs && firstRow == firstColumn) {
    const PetscInt* start = diagonal.start;
    const PetscInt* columns = diagonal.columns;
    PetscScalar* sums = diagonal.values;
    const auto stride = static_cast<std::ptrdiff_t>(count);
    for (int a = 0; a < count; a += 2) {
      const PetscInt row = rows[a] - firstRow;
      const PetscInt first = start[row];
      const PetscInt second = start[row + 1];
      const PetscInt length = second - first;
      PetscInt guess = 0;
      for (int b = 0; b < count; b += 2) {
        const PetscInt column = rows[b] - firstColumn;
        PetscInt at = place(diagonal, row, column, guess, -1);
        // The node's second row must hold the same pair at the same place.
        if (at < 0 || at + 1 >= length || columns[first + at + 1] != column + 1 ||
            start[row + 2] - second != length || columns[second + at] != column ||
            columns[second + at + 1] != column + 1) {
          at = -1;
        }
        if (at < 0) {
          // When the two rows do not mirror each other at this place, the four entries are looked
          // up one by one, and a missing one throws there.
          addEntries(count, rows, values, a, b);
          continue;
        }
        // u points into the element's row a and v into row a + 1, both at column b. For count = 8,
        // a = 2, b = 4 they start at values 20 and 28.
        const double* u = values + a * stride + b;
        const double* v = u + stride;
        sums[first + at] += u[0];
        sums[first + at + 1] += u[1];
        sums[second + at] += v[0];
        sums[second + at + 1] += v[1];
        // The next node often sits right after this one in the row; if not, place() falls back on
        // its search.
        guess = at + 2;
      }
    }
    return;
  }
  for (int i = 0; i < count; ++i) {
    if (!direct || rows[i] < firstRow || rows[i] >= endRow) {
      // PETSc holds back entries for rows of other processes until the assembly in finish().
      // Without direct access, this process's own rows take this way too.
      checkPetsc(MatSetValues(matrix, 1, rows + i, count, rows, values + static_cast<std::ptrdiff_t>(i) * count,
                              ADD_VALUES),
                 "adding an element matrix");
      continue;
    }
    for (int j = 0; j < count; ++j) addEntry(count, rows, values, i, j);
  }
}

void Insertion::addEntries(int count, const PetscInt* rows, const double* values, int a, int b) {
  for (int i = a; i < a + 2; ++i) {
    for (int j = b; j < b + 2; ++j) addEntry(count, rows, values, i, j);
  }
}

// Adds one entry to a row this process owns, while the arrays are open. A column outside the own
// range is first translated: with offColumns = {2, 3, 10, 11}, global column 10 is column 2 of the
// off-diagonal block.
void Insertion::addEntry(int count, const PetscInt* rows, const double* values, int i, int j) {
  const PetscInt row = rows[i];
  const PetscInt column = rows[j];
  const double value = values[static_cast<std::ptrdiff_t>(i) * count + j];
  const PetscInt localRow = row - firstRow;
  PetscInt at = -1;
  const Block* block = &diagonal;
  if (column >= firstColumn && column < endColumn) {
    at = place(diagonal, localRow, column - firstColumn, -1, -1);
  } else if (offDiagonal.columns != nullptr) {
    block = &offDiagonal;
    const PetscInt* found = std::lower_bound(offColumns, offColumns + offColumnCount, column);
    if (found != offColumns + offColumnCount && *found == column)
      at = place(offDiagonal, localRow, static_cast<PetscInt>(found - offColumns), -1, -1);
  }
  if (at < 0) {
    throw ModelError("an element adds to row " + rowName(row) + ", column " + rowName(column) +
                     ", which the stiffness pattern does not hold");
  }
  block->values[block->start[localRow] + at] += value;
}

// Collective, so every process calls it, even one that added nothing. The arrays go back before
// the assembly, and `opened` is cleared first so that the destructor does not close them again if
// a close throws. A later add() goes through MatSetValues and needs another finish().
void Insertion::finish() {
  if (opened) {
    opened = false;
    close(diagonal);
    close(offDiagonal);
  }
  direct = false;
  checkPetsc(MatAssemblyBegin(matrix, MAT_FINAL_ASSEMBLY), "assembling the matrix");
  checkPetsc(MatAssemblyEnd(matrix, MAT_FINAL_ASSEMBLY), "assembling the matrix");
}

}  // namespace zdx::membrane
