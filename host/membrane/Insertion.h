// Element matrices added straight into a PETSc AIJ matrix's value arrays.
//
// MatSetValues finds every entry of every element matrix by a search of its row and checks its
// arguments on every call; for a mesh of small elements that costs more than computing the element
// matrices. Here the matrix's pattern is made once, from the elements' rows (stiffnessPattern),
// and an Insertion adds each element matrix into the arrays of the rows this process holds,
// finding each node's pair of columns once and the other entries from it. Both take global row
// and column numbers, whatever made the numbering; the two unknowns of a node are 2 g and 2 g + 1.
//
// The sums are those MatSetValues makes, bit for bit: every entry starts as -0.0, which adding
// leaves each first contribution exactly as it is (a first -0.0 included), and takes its
// contributions in the order of the calls.
#pragma once

#include <petscmat.h>

#include <functional>
#include <vector>

namespace zdx::membrane {

// Calls `visit` once for every element with entries in this process's rows, with the element's
// `count` global rows (its nodes' unknowns, 2 g and 2 g + 1 for each node g, node by node).
using ElementVisitor = std::function<void(int count, const PetscInt* rows)>;
using ElementRows = std::function<void(const ElementVisitor& visit)>;

// Collective. An assembled AIJ matrix of block size 2, `localRows` of whose `globalRows` rows
// (and columns) are this process's, from `firstRow` on, holding an entry (-0.0) for every pair
// of unknowns that an element joins. `rowNonzeros` and `rowOffProcess` count the entries of each
// of this process's rows in its own columns and in the others' (as MatMPIAIJSetPreallocation
// takes them); the pattern must fit them. With `ownElementsOnly`, `elements` are this process's
// own only (each process holds its part of the model): their entries in other processes' rows
// are sent to those rows' patterns, and the counts given, which include every process's
// elements, are the preallocation. Throws ModelError when an element joins more columns to a row
// than counted, or a row number is odd where a node's first unknown is expected.
Mat stiffnessPattern(PetscInt localRows, PetscInt firstRow, PetscInt globalRows,
                     const std::vector<PetscInt>& rowNonzeros, const std::vector<PetscInt>& rowOffProcess,
                     const ElementRows& elements, bool ownElementsOnly = false);

// Adds element matrices into an assembled AIJ matrix (sequential or MPI) whose pattern holds
// every entry added to this process's rows; an entry of another process's row goes through
// MatSetValues and travels at the assembly. Any other matrix type takes every entry through
// MatSetValues.
class Insertion {
 public:
  explicit Insertion(Mat matrix);
  ~Insertion();
  Insertion(const Insertion&) = delete;
  Insertion& operator=(const Insertion&) = delete;

  // As MatSetValues(matrix, count, rows, count, rows, values, ADD_VALUES): `values` row by row,
  // count x count, the same numbers for the rows and the columns. Throws ModelError when an
  // entry of this process's rows is outside the pattern.
  void add(int count, const PetscInt* rows, const double* values);
  // Collective: gives the arrays back and assembles the matrix. Nothing can be added afterwards.
  void finish();

 private:
  struct Block {
    Mat matrix = nullptr;
    PetscInt rows = 0;
    const PetscInt* start = nullptr;    // row starts (rows + 1)
    const PetscInt* columns = nullptr;  // local column numbers, ascending in each row
    PetscScalar* values = nullptr;
  };
  // Entry (i, j) of the element matrix, and the four entries from (a, b) to (a + 1, b + 1), each
  // found on its own, in this process's rows.
  void addEntry(int count, const PetscInt* rows, const double* values, int i, int j);
  void addEntries(int count, const PetscInt* rows, const double* values, int a, int b);
  void open(Block& block);
  void close(Block& block);
  // The place of local column `column` in local row `row` of `block`, trying the offsets `first`
  // and `second` within the row before searching it; -1 when the row has no such column.
  static PetscInt place(const Block& block, PetscInt row, PetscInt column, PetscInt first, PetscInt second);

  Mat matrix;
  bool direct = false;  // adding into the arrays (an AIJ matrix), not through MatSetValues
  bool opened = false;
  PetscInt firstRow = 0, endRow = 0;        // this process's rows
  PetscInt firstColumn = 0, endColumn = 0;  // the columns of its diagonal block
  Block diagonal;                           // this process's rows, its own columns
  Block offDiagonal;                        // this process's rows, the others' columns
  const PetscInt* offColumns = nullptr;     // the global column of each off-diagonal column
  PetscInt offColumnCount = 0;
};

}  // namespace zdx::membrane
