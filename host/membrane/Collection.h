// A series of result files over time (load steps, or the steps of a time history) as a ParaView
// collection (.pvd): one dataset file per step, named after the collection and written beside
// it, listed with its time. The collection is rewritten whole (under a temporary name, then
// renamed) after every step, so it always lists the steps written so far and no more.
//
//   Series series("out/steps.pvd");
//   for (...) { const std::string file = series.stepPath(k); writeVtu(model, file); series.add(t, file); }
#pragma once

#include <string>
#include <vector>

namespace zdx::membrane {

class Series {
 public:
  // Refuses a path that does not end in .pvd or whose folder does not exist.
  explicit Series(std::string pvdPath);

  // The file of step `step` (from 1): the collection's name without .pvd, then _0001.vtu (four
  // digits at least), in the collection's folder.
  std::string stepPath(int step, const std::string& extension = ".vtu") const;
  // Lists `file` (written beside the collection) at `time` and rewrites the collection.
  void add(double time, const std::string& file);

  const std::string& path() const { return collection; }
  std::size_t size() const { return steps.size(); }

 private:
  void write() const;

  struct Step {
    double time;
    std::string file;  // relative to the collection's folder
  };
  std::string collection;
  std::vector<Step> steps;
};

}  // namespace zdx::membrane
