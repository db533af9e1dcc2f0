// How a model's elements and unknowns are divided among the processes of a run.
//
// A divided model (Plex.cpp) holds only this process's part: its arrays are indexed by its own
// elements and the nodes they touch, every element is its own, a node's owner is the process
// that owns it in the distributed mesh, and the numbers are those of the mesh's global section.
// The rest of this comment is about a model held whole by every process.
//
// The elements are partitioned by PETSc's MatPartitioning (PT-Scotch by default; any partitioner
// of PETSc's through -mat_partitioning_type) on their dual graph, in which two elements are
// neighbours when they share a node. A node belongs to the lowest-ranked process among those of
// its elements. The nodes are then numbered process by process, in their model order within each
// process, so that every process owns one contiguous range of the global unknowns (2 g and
// 2 g + 1 for the node numbered g). On one process nothing moves: every element and node is its
// own, and node i is numbered i.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zdx::membrane {

struct Distribution {
  bool current = false;  // made for the mesh as it is now
  int rank = 0;
  int size = 1;
  std::vector<int> elementOwner;     // per element: the process that evaluates it
  std::vector<int> nodeOwner;        // per node: the process that owns its two unknowns
  std::vector<std::int64_t> number;  // per node: its place in the global numbering
  std::vector<int> ownElements;      // this process's elements, ascending
  std::vector<int> ownNodes;         // this process's nodes, in their global order
  std::int64_t firstNumber = 0;      // the global number of this process's first node
  std::string partitioner;           // what divided the elements ("none" on one process)
};

}  // namespace zdx::membrane
