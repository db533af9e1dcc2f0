// A ParaView data collection (.pvd): the files of a series of states (load steps, mode shapes, the
// steps of a motion) written beside it, each listed with its time (or its number). The collection
// is rewritten whole after every state, under a temporary name then renamed, so that at any moment
// (a run interrupted, or stopped by an error, included) it is a valid file listing every state
// written so far, each of them complete, and no other.
//
//   Collection series("out/steps.pvd");
//   for (...) { const auto file = series.memberPath(k, 4); writeVtu(model, file); series.add(t, file); }
#pragma once

#include <string>
#include <vector>

namespace zdx::membrane {

class Collection {
 public:
  // Refuses a path that does not end in .pvd, whose folder does not exist, or that is a folder;
  // writes nothing yet.
  explicit Collection(std::string pvdPath);

  // The file of state `number` beside the collection: the collection's name without .pvd, then
  // an underscore, the number with `digits` digits at least and `extension`.
  std::string memberPath(long number, int digits, const std::string& extension = ".vtu") const;
  // Lists `file` (written beside the collection, complete) at `time` and rewrites the collection.
  void add(double time, const std::string& file);

  const std::string& path() const { return collection; }
  std::size_t size() const { return states.size(); }

 private:
  void write() const;

  struct State {
    double time;
    std::string file;  // relative to the collection's folder
  };
  std::string collection;
  std::string folder;
  std::vector<State> states;
};

}  // namespace zdx::membrane
