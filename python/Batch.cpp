#include "python/Batch.h"

#include <string>
#include <vector>

#include "host/driver/ScriptError.h"
#include "host/driver/Sections.h"
#include "matrix/Matrix.h"
#include "matrix/Vector.h"

namespace zdx::python {
namespace {

using driver::ScriptError;
using driver::sectionName;

[[noreturn]] void failedStatus(const std::string& command, int tag, int status) {
  throw ScriptError(command + ": setting the trial deformation of " + sectionName(tag) +
                    " failed with status " + std::to_string(status));
}

[[noreturn]] void badAnswer(const std::string& command, int tag, const char* what) {
  throw ScriptError(command + ": " + sectionName(tag) + " answered " + what);
}

// Puts the section's trial deformation back as it was when this was made.
class KeptDeformation {
 public:
  KeptDeformation(Section& section) : target(section) {
    const Vector& held = section.getDeformation();
    if (held.size > 0 && held.data != nullptr) values.assign(held.data, held.data + held.size);
  }
  ~KeptDeformation() {
    Vector back(static_cast<int>(values.size()));
    if (back.size != static_cast<int>(values.size())) return;
    for (int i = 0; i < back.size; ++i) back(i) = values[static_cast<std::size_t>(i)];
    target.setTrialSectionDeformation(back);
  }
  KeptDeformation(const KeptDeformation&) = delete;
  KeptDeformation& operator=(const KeptDeformation&) = delete;

 private:
  Section& target;
  std::vector<double> values;
};

}  // namespace

void evaluateRows(const std::string& command, int tag, Section& section, const StridedRows& deformations,
                  double* resultants, double* tangents, const Pause& pause) {
  const int order = section.getComponentCount();
  if (order <= 0) throw ScriptError(command + ": " + sectionName(tag) + " has no components");
  const auto width = static_cast<std::size_t>(order);
  const KeptDeformation kept(section);

  Vector trial(order);
  if (trial.size != order) {
    throw ScriptError(command + ": no memory for " + std::to_string(order) + " values");
  }
  double* const entries = trial.data;
  std::int64_t untilPause = pause.call != nullptr ? pause.interval : -1;
  for (std::int64_t row = 0; row < deformations.rows; ++row) {
    if (untilPause == 0) {
      pause.call(pause.context);
      untilPause = pause.interval;
    }
    --untilPause;
    for (int j = 0; j < order; ++j) entries[j] = deformations.at(row, j);
    const int status = section.setTrialSectionDeformation(trial);
    if (status < 0) failedStatus(command, tag, status);

    const Vector& resultant = section.getResultant();
    if (resultant.size != order || resultant.data == nullptr) {
      badAnswer(command, tag, resultant.data == nullptr ? "a vector without values"
                                                        : "a resultant of another size than its components");
    }
    double* const out = resultants + static_cast<std::size_t>(row) * width;
    for (std::size_t j = 0; j < width; ++j) out[j] = resultant.data[j];

    if (tangents == nullptr) continue;
    const Matrix& tangent = section.getSectionTangent();
    if (tangent.rows != order || tangent.cols != order || tangent.data == nullptr) {
      badAnswer(command, tag, tangent.data == nullptr ? "a matrix without values"
                                                      : "a tangent of another size than its components");
    }
    // Stored column by column; handed out row by row, as zdxhost hands out its rows.
    double* const block = tangents + static_cast<std::size_t>(row) * width * width;
    for (std::size_t i = 0; i < width; ++i) {
      for (std::size_t j = 0; j < width; ++j) block[i * width + j] = tangent.data[j * width + i];
    }
  }
}

}  // namespace zdx::python
