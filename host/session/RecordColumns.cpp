#include "host/session/RecordColumns.h"

namespace zdx::session {
namespace {

// The names the framework gives components by their codes 1 to 6; other codes have none.
struct CodeNames {
  const char* deformation;
  const char* force;
};
constexpr CodeNames codeNames[] = {{"kappaZ", "Mz"}, {"eps", "P"},     {"gammaY", "Vy"},
                                   {"kappaY", "My"}, {"gammaZ", "Vz"}, {"theta", "T"}};

const char* codeName(int code, bool force) {
  if (code < 1 || code > 6) return "";
  const CodeNames& names = codeNames[code - 1];
  return force ? names.force : names.deformation;
}

std::string componentName(const std::vector<int>& codes, int i, bool force) {
  const auto at = static_cast<std::size_t>(i);
  const char* named = at < codes.size() ? codeName(codes[at], force) : "";
  if (named[0] != '\0') return named;
  // Appended rather than joined with operator+, which GCC 12 at -O3 wrongly warns of (-Wrestrict).
  std::string name = force ? "s" : "e";
  name += std::to_string(i);
  return name;
}

void components(std::vector<std::string>& out, const std::string& prefix, const std::vector<int>& codes, int order,
                bool force) {
  for (int i = 0; i < order; ++i) out.push_back(prefix + componentName(codes, i, force));
}

std::string csvField(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

}  // namespace

std::vector<std::string> responseColumns(int tag, const std::string& response, const std::vector<int>& codes,
                                         int order, std::size_t count) {
  const std::string prefix = std::to_string(tag) + ":";
  const auto n = static_cast<std::size_t>(order > 0 ? order : 0);
  std::vector<std::string> columns;
  if ((response == "deformations" || response == "deformation") && count == n) {
    components(columns, prefix, codes, order, false);
  } else if ((response == "forces" || response == "force") && count == n) {
    components(columns, prefix, codes, order, true);
  } else if (response == "forceAndDeformation" && count == 2 * n) {
    components(columns, prefix, codes, order, false);
    components(columns, prefix, codes, order, true);
  } else if ((response == "stiffness" || response == "flexibility") && count == n * n) {
    const std::string letter = response == "stiffness" ? "K" : "F";
    for (int i = 0; i < order; ++i) {
      for (int j = 0; j < order; ++j) {
        columns.push_back(prefix + letter + "(" + std::to_string(i) + "," + std::to_string(j) + ")");
      }
    }
  } else {
    for (std::size_t i = 0; i < count; ++i) columns.push_back(prefix + "v" + std::to_string(i));
  }
  return columns;
}

std::string textHeader(const std::vector<std::string>& columns, bool withTime) {
  std::string line = withTime ? "# step time" : "# step";
  for (const auto& column : columns) {
    line += ' ';
    line += column;
  }
  return line + "\n";
}

std::string csvHeader(const std::vector<std::string>& columns, bool withTime) {
  std::string line = withTime ? "step,time" : "step";
  for (const auto& column : columns) {
    line += ',';
    line += csvField(column);
  }
  return line + "\n";
}

}  // namespace zdx::session
