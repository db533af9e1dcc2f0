#include "host/membrane/Series.h"

namespace zdx::membrane {

StateSeries::StateSeries(const Model& of, std::string path, bool text)
    : model(of), collection(std::move(path)), ascii(text) {}

void StateSeries::add(double time, const std::vector<StateVector>& vectors, const std::vector<StateNumber>& numbers) {
  const std::string file = collection.memberPath(static_cast<long>(collection.size()), 5);
  writeState(model, file, vectors, numbers, ascii);
  collection.add(time, file);
}

}  // namespace zdx::membrane
