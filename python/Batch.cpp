#include "python/Batch.h"

#include <cstdint>
#include <string>
#include <vector>

// The pairwise and streamed stores of the tangents need SSE2 (always there on x86-64); elsewhere,
// or when ZDX_PORTABLE_BATCH asks for it (so that one build compiles and tests that path on x86-64
// too), the values are copied one at a time.
#if defined(__SSE2__) && !defined(ZDX_PORTABLE_BATCH)
#define ZDX_BATCH_PAIRS 1
#include <emmintrin.h>
#else
#define ZDX_BATCH_PAIRS 0
#endif

#include "host/session/ScriptError.h"
#include "matrix/Matrix.h"
#include "matrix/Vector.h"

namespace zdx::python {
namespace {

using session::ScriptError;

// As the driver names a section in its messages.
std::string sectionName(int tag) { return "section " + std::to_string(tag); }

[[noreturn]] void failedStatus(const std::string& command, int tag, int status) {
  throw ScriptError(command + ": setting the trial deformation of " + sectionName(tag) + " failed with status " +
                    std::to_string(status));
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

// Row i of a tangent block is column i of the plug-in's column-major matrix. With SSE2 (always
// there on x86-64) an eight-component tangent, the size of every membrane-plate section, is
// transposed in 2 x 2 tiles: two pairs loaded from neighbouring columns, interleaved into pairs of
// neighbouring rows, all offsets known to the compiler. `streamed` blocks go around the cache: a
// large batch with tangents writes 64 values per point that are not read again here, and loading
// each line of a fresh output before overwriting it would double what memory carries.
#if ZDX_BATCH_PAIRS
template <std::size_t width, bool streamed>
void copyTransposedTiles(const double* columnMajor, double* block) {
  static_assert(width % 2 == 0);
  for (std::size_t i = 0; i < width; i += 2) {
    for (std::size_t j = 0; j < width; j += 2) {
      const __m128d left = _mm_loadu_pd(columnMajor + j * width + i);         // (i, j), (i + 1, j)
      const __m128d right = _mm_loadu_pd(columnMajor + (j + 1) * width + i);  // (i, j + 1), (i + 1, j + 1)
      const __m128d upper = _mm_unpacklo_pd(left, right);
      const __m128d lower = _mm_unpackhi_pd(left, right);
      if constexpr (streamed) {
        _mm_stream_pd(block + i * width + j, upper);
        _mm_stream_pd(block + (i + 1) * width + j, lower);
      } else {
        _mm_store_pd(block + i * width + j, upper);
        _mm_store_pd(block + (i + 1) * width + j, lower);
      }
    }
  }
}
#endif

// Any other width, or a block not on a 16-byte boundary, one value at a time.
void copyTransposed(const double* columnMajor, double* block, std::size_t width, bool streamed) {
#if ZDX_BATCH_PAIRS
  if (width == 8 && reinterpret_cast<std::uintptr_t>(block) % 16 == 0) {
    if (streamed) {
      copyTransposedTiles<8, true>(columnMajor, block);
    } else {
      copyTransposedTiles<8, false>(columnMajor, block);
    }
    return;
  }
#endif
  (void)streamed;
  for (std::size_t i = 0; i < width; ++i) {
    for (std::size_t j = 0; j < width; ++j) block[i * width + j] = columnMajor[j * width + i];
  }
}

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
  // Tangents of more than a few megabytes in all are streamed past the cache.
  const bool streamed = static_cast<double>(deformations.rows) * static_cast<double>(width * width) >
                        static_cast<double>(1 << 19);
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
      badAnswer(command, tag,
                resultant.data == nullptr ? "a vector without values"
                                          : "a resultant of another size than its components");
    }
    // One value at a time: vector loads of eight values the plug-in has just stored one by one
    // would wait for those stores to retire.
    double* const out = resultants + static_cast<std::size_t>(row) * width;
    const volatile double* const answered = resultant.data;
    for (std::size_t j = 0; j < width; ++j) out[j] = answered[j];

    if (tangents == nullptr) continue;
    const Matrix& tangent = section.getSectionTangent();
    if (tangent.rows != order || tangent.cols != order || tangent.data == nullptr) {
      badAnswer(
          command, tag,
          tangent.data == nullptr ? "a matrix without values" : "a tangent of another size than its components");
    }
    // Stored column by column; handed out row by row, as zdxhost hands out its rows.
    copyTransposed(tangent.data, tangents + static_cast<std::size_t>(row) * width * width, width, streamed);
  }
#if ZDX_BATCH_PAIRS
  // The streamed stores are seen by everything that reads the tangents after this.
  if (tangents != nullptr) _mm_sfence();
#endif
}

}  // namespace zdx::python
