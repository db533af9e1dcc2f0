#include "host/membrane/Series.h"

#include <cstdio>

#include "host/membrane/Parallel.h"

namespace zdx::membrane {

StateSeries::StateSeries(const Model& of, std::string path, bool text)
    : model(of), collection(std::move(path)), ascii(text) {}

void StateSeries::add(double time, const std::vector<StateVector>& vectors,
                      const std::vector<StateNumber>& numbers) {
  const std::string file = collection.memberPath(static_cast<long>(count), 5);
  writeState(model, file, vectors, numbers, ascii);
  // A state the collection cannot list (its time not finite, the collection not written) is not
  // left behind unlisted.
  const auto list = [&] {
    try {
      collection.add(time, file);
    } catch (...) {
      std::remove(file.c_str());
      throw;
    }
  };
  if (model.divided()) {
    onFirstProcess(list);
  } else {
    list();
  }
  ++count;
}

}  // namespace zdx::membrane
