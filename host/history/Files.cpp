/*
 * Replaces a file by filling a partial one in the same folder and renaming it over the target. The
 * first error stops the work, removes the partial file and is reported by exception.
 */
#include "host/history/Files.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include "host/history/HistoryError.h"

namespace zdx::history {

std::string errorText(int error) { return std::make_error_code(static_cast<std::errc>(error)).message(); }

std::string partialName(const std::string& path) {
  // The process id separates processes and the atomic counter separates calls within one, threads
  // included.
  static std::atomic<unsigned> counter{0};
  return path + ".partial-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
}

void writeWholeFile(const std::string& path, const std::string& text) {
  if (path.empty()) throw HistoryError("the file name is empty");
  std::error_code ignored;
  if (std::filesystem::is_directory(path, ignored))
    throw HistoryError("cannot write \"" + path + "\": it is a folder");
  const std::string partial = partialName(path);
  // O_EXCL makes an existing file of that name an error instead of overwriting it.
  const int descriptor = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (descriptor < 0) throw HistoryError("cannot write \"" + path + "\": " + errorText(errno));
  std::size_t done = 0;
  int error = 0;
  while (done < text.size()) {
    const ssize_t wrote = ::write(descriptor, text.data() + done, text.size() - done);
    if (wrote < 0) {
      if (errno == EINTR) continue;
      error = errno;
      break;
    }
    // A write may take only part of the text; the loop resumes after the bytes accepted.
    done += static_cast<std::size_t>(wrote);
  }
  // Closing can report a write error too, but must not mask an earlier one.
  if (::close(descriptor) != 0 && error == 0) error = errno;
  if (error == 0 && ::rename(partial.c_str(), path.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(partial.c_str());
    throw HistoryError("cannot write \"" + path + "\": " + errorText(error) + " (the file was left as it was)");
  }
}

}  // namespace zdx::history
