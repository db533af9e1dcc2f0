// Files written whole or not at all: into a new file beside the target that replaces it at the end.
#pragma once

#include <string>

namespace zdx::history {

// A name beside `path` that no other writer of this or another process uses.
std::string partialName(const std::string& path);
// Writes `text` to `path` through a partial file; on failure `path` is left as it was. Throws
// HistoryError naming the file and the reason.
void writeWholeFile(const std::string& path, const std::string& text);
// The system's text for an errno value.
std::string errorText(int error);

}  // namespace zdx::history
