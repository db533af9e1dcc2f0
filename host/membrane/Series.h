// A series of states of the membrane model's nodes other than its solution (the mode shapes, the
// steps of a motion) as files ParaView opens as one: a ParaView data collection (Collection.h)
// naming one VTK XML unstructured grid (.vtu, in the form of `model vtu`: raw binary data, or
// text) per state, each with its time (a time step) or its number (a mode).
//
// The states go beside the collection as STEM_00000.vtu, STEM_00001.vtu, ... Each file is written
// under a temporary name and renamed when complete, then the collection is rewritten to list it:
// the collection never names a state that is not all there, and a run stopped part way (a step
// that fails) leaves the states written so far, listed.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "host/membrane/Collection.h"
#include "host/membrane/Model.h"
#include "host/membrane/Output.h"

namespace zdx::membrane {

// Of a model held whole, a series is made and added to by process 0 alone. Of a divided model,
// by every process: each state is one file written from every process's share (writeState), and
// process 0 lists it.
class StateSeries {
 public:
  // Checks that `path` names a .pvd file in a folder that exists; writes nothing yet.
  StateSeries(const Model& model, std::string path, bool ascii = false);

  // One state: vectors of the plane (2 values per node of nodeData(), node order), each with its
  // name, and scalars of the whole state (a frequency) as field data. Throws ModelError when it
  // cannot write them (on every process of a divided model).
  void add(double time, const std::vector<StateVector>& vectors, const std::vector<StateNumber>& numbers = {});

  std::size_t size() const { return count; }

 private:
  const Model& model;
  Collection collection;
  bool ascii;
  std::size_t count = 0;  // states written (listed by process 0)
};

}  // namespace zdx::membrane
