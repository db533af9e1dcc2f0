// A series of states of the membrane model as files ParaView opens as one: a ParaView data
// collection (.pvd) naming one VTK XML unstructured grid (.vtu) per state, each state with its
// time (a time step) or its number (a mode).
//
// The states go beside the collection as STEM_00000.vtu, STEM_00001.vtu, ... Each file is written
// under a temporary name and renamed when complete; the collection is written last, the same way,
// so it never names a state that is not all there. A series dropped before finish() removes the
// states it wrote.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "host/membrane/Model.h"

namespace zdx::membrane {

class StateSeries {
 public:
  // Checks that `path` names a .pvd file in a folder that exists; writes nothing yet.
  StateSeries(const Model& model, std::string path);
  ~StateSeries();
  StateSeries(const StateSeries&) = delete;
  StateSeries& operator=(const StateSeries&) = delete;

  // One state: vectors of the plane (2 values per node, node order), each with its name, and
  // scalars of the whole state (a frequency) as field data.
  using Field = std::pair<std::string, const std::vector<double>*>;
  using Number = std::pair<std::string, double>;
  void add(double time, const std::vector<Field>& vectors, const std::vector<Number>& numbers = {});
  // Writes the collection. Throws ModelError when it cannot.
  void finish();

 private:
  const Model& model;
  std::string path;
  std::string folder;
  std::string stem;
  std::vector<std::pair<double, std::string>> written;  // time, file name in the folder
  bool finished = false;
};

}  // namespace zdx::membrane
