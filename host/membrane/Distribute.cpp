// Dividing a model among the processes of a run: the partition of the elements, the numbering
// of the unknowns in contiguous ranges, and each process's own section copies.
#include <mpi.h>
#include <petscmat.h>

#include <algorithm>
#include <numeric>

#include "host/membrane/Element.h"
#include "host/membrane/Model.h"
#include "host/membrane/Parallel.h"
#include "host/membrane/System.h"

namespace zdx::membrane {
namespace {

void deleteSection(Section* section) { delete static_cast<TaggedObject*>(section); }

// The part of every element, by PETSc's MatPartitioning of the elements' dual graph (two
// elements are neighbours when they share a node), on this process alone.
std::vector<int> partitionHere(const std::vector<Model::ElementData>& elements, std::size_t nodeCount, int size,
                               std::string& partitioner) {
  const auto count = static_cast<PetscInt>(elements.size());
  // The elements meeting at each node (compressed rows).
  std::vector<PetscInt> start(nodeCount + 1, 0);
  for (const auto& element : elements) {
    for (int a = 0; a < nodesOf(element.shape); ++a)
      ++start[static_cast<std::size_t>(element.nodes[static_cast<std::size_t>(a)]) + 1];
  }
  for (std::size_t i = 0; i < nodeCount; ++i) start[i + 1] += start[i];
  std::vector<PetscInt> meeting(static_cast<std::size_t>(start[nodeCount]));
  {
    std::vector<PetscInt> fill(start.begin(), start.end() - 1);
    for (std::size_t e = 0; e < elements.size(); ++e) {
      for (int a = 0; a < nodesOf(elements[e].shape); ++a) {
        meeting[static_cast<std::size_t>(
            fill[static_cast<std::size_t>(elements[e].nodes[static_cast<std::size_t>(a)])]++)] =
            static_cast<PetscInt>(e);
      }
    }
  }
  // MatCreateMPIAdj takes the rows in PETSc's own allocations and frees them with the graph.
  std::vector<PetscInt> columns;
  std::vector<PetscInt> rowStart{0};
  std::vector<PetscInt> row;
  for (PetscInt e = 0; e < count; ++e) {
    row.clear();
    const auto& element = elements[static_cast<std::size_t>(e)];
    for (int a = 0; a < nodesOf(element.shape); ++a) {
      const auto node = static_cast<std::size_t>(element.nodes[static_cast<std::size_t>(a)]);
      for (PetscInt k = start[node]; k < start[node + 1]; ++k) {
        if (meeting[static_cast<std::size_t>(k)] != e) row.push_back(meeting[static_cast<std::size_t>(k)]);
      }
    }
    std::sort(row.begin(), row.end());
    row.erase(std::unique(row.begin(), row.end()), row.end());
    columns.insert(columns.end(), row.begin(), row.end());
    rowStart.push_back(static_cast<PetscInt>(columns.size()));
  }
  PetscInt* ia = nullptr;
  PetscInt* ja = nullptr;
  checkPetsc(PetscMalloc1(rowStart.size(), &ia), "allocating the element graph");
  checkPetsc(PetscMalloc1(std::max<std::size_t>(columns.size(), 1), &ja), "allocating the element graph");
  std::copy(rowStart.begin(), rowStart.end(), ia);
  std::copy(columns.begin(), columns.end(), ja);
  Mat graph = nullptr;
  checkPetsc(MatCreateMPIAdj(PETSC_COMM_SELF, count, count, ia, ja, nullptr, &graph), "making the element graph");
  MatPartitioning partitioning = nullptr;
  IS parts = nullptr;
  struct Release {
    Mat& graph;
    MatPartitioning& partitioning;
    IS& parts;
    ~Release() {
      ISDestroy(&parts);
      MatPartitioningDestroy(&partitioning);
      MatDestroy(&graph);
    }
  } release{graph, partitioning, parts};
  checkPetsc(MatPartitioningCreate(PETSC_COMM_SELF, &partitioning), "creating the partitioner");
  checkPetsc(MatPartitioningSetAdjacency(partitioning, graph), "giving the element graph");
  checkPetsc(MatPartitioningSetNParts(partitioning, size), "setting the number of parts");
#if defined(PETSC_HAVE_PTSCOTCH)
  checkPetsc(MatPartitioningSetType(partitioning, MATPARTITIONINGPTSCOTCH), "choosing PT-Scotch");
#elif defined(PETSC_HAVE_PARMETIS)
  checkPetsc(MatPartitioningSetType(partitioning, MATPARTITIONINGPARMETIS), "choosing ParMETIS");
#endif
  checkPetsc(MatPartitioningSetFromOptions(partitioning), "reading the partitioner options");
  MatPartitioningType type = nullptr;
  PetscObjectGetType(reinterpret_cast<PetscObject>(partitioning), &type);
  partitioner = type ? type : "?";
  checkPetsc(MatPartitioningApply(partitioning, &parts), "partitioning the elements");
  PetscInt given = 0;
  ISGetLocalSize(parts, &given);
  if (given != count)
    throw ModelError("the partitioner gave " + std::to_string(given) + " parts for " + std::to_string(count) +
                     " elements");
  const PetscInt* owners = nullptr;
  checkPetsc(ISGetIndices(parts, &owners), "reading the partition");
  std::vector<int> owner(owners, owners + count);
  ISRestoreIndices(parts, &owners);
  for (const int process : owner) {
    if (process < 0 || process >= size) throw ModelError("the partitioner gave a process out of range");
  }
  return owner;
}

// The process of every element, on every process. The graph is partitioned on process 0 alone,
// which hands the partition to the others: on a machine with fewer cores than processes, a
// partitioner spread over all of them spends most of its time waiting for processes that are not
// running (PT-Scotch took 10 s for 10^6 elements on 4 processes sharing 2 cores, against about 1 s
// on one), and a partition of a few million elements is a few megabytes to send.
std::vector<int> partitionElements(const std::vector<Model::ElementData>& elements, std::size_t nodeCount,
                                   int rank, int size, std::string& partitioner) {
  std::vector<int> owner(elements.size(), 0);
  together([&] {
    if (rank == 0) owner = partitionHere(elements, nodeCount, size, partitioner);
  });
  MPI_Bcast(owner.data(), static_cast<int>(owner.size()), MPI_INT, 0, PETSC_COMM_WORLD);
  partitioner = fromFirstProcess(partitioner);
  return owner;
}

}  // namespace

void Model::makeCopies(const ElementData& element) {
  Section** at = points.data() + element.firstPoint;
  for (int p = 0; p < pointsOf(element.shape); ++p) {
    if (at[p] != nullptr) continue;
    Section* original = sectionSource ? sectionSource(element.sectionTag) : nullptr;
    if (original == nullptr) {
      throw ModelError("element " + std::to_string(element.tag) + " refers to section " +
                       std::to_string(element.sectionTag) + ", which no longer exists");
    }
    at[p] = original->clone();
    if (at[p] == nullptr) {
      throw ModelError("element " + std::to_string(element.tag) + ": section " +
                       std::to_string(element.sectionTag) + " could not be copied");
    }
  }
}

void Model::distribute() {
  if (spread) {
    // A divided model is distributed when it is made; only the section copies wait for the
    // first solve.
    together([&] {
      for (const auto& element : elements) makeCopies(element);
    });
    return;
  }
  if (layout.current) return;
  if (!petscInitialized()) initializePetsc({});
  std::string partitioner;
  std::vector<int> elementOwner;
  if (processCount() == 1 || elements.empty()) {
    elementOwner.assign(elements.size(), 0);
    partitioner = "none";
  } else {
    elementOwner = partitionElements(elements, nodes.size(), processRank(), processCount(), partitioner);
  }
  layoutFrom(std::move(elementOwner), partitioner);
}

void Model::layoutFrom(std::vector<int> elementOwner, const std::string& partitioner) {
  Distribution made;
  made.rank = processRank();
  made.size = processCount();
  made.elementOwner = std::move(elementOwner);
  made.partitioner = partitioner;
  // A node goes with the lowest-ranked process among its elements'; a node of no element with
  // the first (the numbering refuses it later).
  made.nodeOwner.assign(nodes.size(), made.size);
  for (std::size_t e = 0; e < elements.size(); ++e) {
    for (int a = 0; a < nodesOf(elements[e].shape); ++a) {
      int& owner = made.nodeOwner[static_cast<std::size_t>(elements[e].nodes[static_cast<std::size_t>(a)])];
      owner = std::min(owner, made.elementOwner[e]);
    }
  }
  std::vector<std::int64_t> next(static_cast<std::size_t>(made.size) + 1, 0);
  for (int& owner : made.nodeOwner) {
    if (owner == made.size) owner = 0;
    ++next[static_cast<std::size_t>(owner) + 1];
  }
  for (int p = 0; p < made.size; ++p) next[static_cast<std::size_t>(p) + 1] += next[static_cast<std::size_t>(p)];
  made.firstNumber = next[static_cast<std::size_t>(made.rank)];
  made.number.resize(nodes.size());
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    made.number[i] = next[static_cast<std::size_t>(made.nodeOwner[i])]++;
    if (made.nodeOwner[i] == made.rank) made.ownNodes.push_back(static_cast<int>(i));
  }
  for (std::size_t e = 0; e < elements.size(); ++e) {
    if (made.elementOwner[e] == made.rank) made.ownElements.push_back(static_cast<int>(e));
  }

  // This process's copies, made through its own loaded plug-in; the copies of elements that went
  // to another process go.
  together([&] {
    for (std::size_t e = 0; e < elements.size(); ++e) {
      const auto& element = elements[e];
      Section** at = points.data() + element.firstPoint;
      const int count = pointsOf(element.shape);
      if (made.elementOwner[e] != made.rank) {
        for (int p = 0; p < count; ++p) {
          deleteSection(at[p]);
          at[p] = nullptr;
        }
        continue;
      }
      makeCopies(element);
    }
  });
  made.current = true;
  layout = std::move(made);
}

}  // namespace zdx::membrane
