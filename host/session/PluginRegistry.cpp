#include "host/session/PluginRegistry.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "host/CommandWords.h"
#include "host/session/ScriptError.h"

namespace zdx::session {
namespace {

std::string joined(const std::vector<std::string>& items, const char* separator) {
  std::string out;
  for (const auto& item : items) {
    if (!out.empty()) out += separator;
    out += item;
  }
  return out;
}

}  // namespace

std::vector<std::string> pluginSearchPath(const char* pluginPath, const std::string& installedFolder,
                                          const std::string& builtFolder) {
  std::vector<std::string> folders;
  const auto add = [&folders](const std::string& folder) {
    if (folder.empty()) return;
    if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(folder);
  };
  if (pluginPath != nullptr) {
    const std::string path = pluginPath;
    std::size_t start = 0;
    while (start <= path.size()) {
      const std::size_t end = std::min(path.find(':', start), path.size());
      add(path.substr(start, end - start));
      start = end + 1;
    }
  }
  add(installedFolder);
  add(builtFolder);
  return folders;
}

std::string installedPluginFolder(const std::string& programFile, const std::string& relativeFolder) {
  if (programFile.empty()) return {};
  std::filesystem::path program = programFile;
  std::error_code ignored;
  if (program.is_relative()) program = std::filesystem::absolute(program, ignored);
  return (program.parent_path() / relativeFolder).lexically_normal().string();
}

std::string analysisLibraryFile(const std::string& programFile, const std::string& installedRelative,
                                const std::string& built) {
  const std::string installed = installedPluginFolder(programFile, installedRelative);
  std::error_code failure;
  if (!installed.empty() && std::filesystem::is_regular_file(installed, failure)) return installed;
  if (!built.empty() && std::filesystem::is_regular_file(built, failure)) return built;
  return installed;
}

bool isPluginType(const std::string& type) {
  if (type.empty()) return false;
  const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (!letter(type.front())) return false;
  return std::all_of(type.begin(), type.end(), [&](char c) { return letter(c) || digit(c); });
}

PluginRegistry::PluginRegistry(std::vector<std::string> searchPath, OutputStream& errorStream)
    : folders(std::move(searchPath)), errors(errorStream) {}

PluginRegistry::~PluginRegistry() { closeAll(); }

PluginLibrary& PluginRegistry::load(const std::string& command, const std::string& type) {
  if (const auto known = fileOfType.find(type); known != fileOfType.end()) {
    return *libraries.at(known->second);
  }
  if (!isPluginType(type)) {
    throw ScriptError(command + ": bad section type " + quoted(type) +
                      ": a type is a letter or \"_\" followed by letters, digits or \"_\"");
  }
  const std::string fileName = pluginFileName(type);
  for (const auto& folder : folders) {
    const std::filesystem::path candidate = std::filesystem::path(folder) / fileName;
    std::error_code failure;
    if (!std::filesystem::exists(candidate, failure)) continue;
    std::filesystem::path canonical = std::filesystem::canonical(candidate, failure);
    const std::string key = failure ? candidate.string() : canonical.string();
    if (const auto opened = libraries.find(key); opened != libraries.end()) {
      fileOfType[type] = key;
      return *opened->second;
    }
    std::string reason;
    auto library = PluginLibrary::open(candidate.string(), reason);
    if (!library) {
      throw ScriptError(command + ": cannot load the plug-in for section type " + quoted(type) + ": " + reason);
    }
    // No command is current while binding, so the plug-in's count of remaining words reads 0.
    CommandWords::deactivate();
    library->bind(errors, &zdx::readInts, &zdx::readDoubles, &zdx::remainingArgs);
    PluginLibrary& result = *library;
    libraries.emplace(key, std::move(library));
    fileOfType[type] = key;
    return result;
  }
  // Found nowhere: the loader's own reason for the first place it would have been.
  std::string reason = "no folder to search";
  if (!folders.empty()) {
    const std::string first = (std::filesystem::path(folders.front()) / fileName).string();
    auto missing = PluginLibrary::open(first, reason);
  }
  throw ScriptError(command + ": unknown section type " + quoted(type) + ": no " + fileName +
                    " in the plug-in search path " + joined(folders, ":") + " (" + reason + ")");
}

SectionCommandFunction PluginRegistry::sectionCommand(const std::string& command, const std::string& type) {
  if (const auto known = commandOfType.find(type); known != commandOfType.end()) return known->second;
  PluginLibrary& library = load(command, type);
  std::string reason;
  const SectionCommandFunction function = library.sectionCommand(type, reason);
  if (function == nullptr) {
    throw ScriptError(command + ": cannot load the plug-in for section type " + quoted(type) + ": " + reason);
  }
  commandOfType.emplace(type, function);
  return function;
}

std::string PluginRegistry::loadedFile(const std::string& type) const {
  const auto known = fileOfType.find(type);
  return known == fileOfType.end() ? std::string() : libraries.at(known->second)->path();
}

void PluginRegistry::closeAll() {
  commandOfType.clear();
  fileOfType.clear();
  libraries.clear();
}

}  // namespace zdx::session
