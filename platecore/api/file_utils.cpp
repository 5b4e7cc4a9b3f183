#include "api/file_utils.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

#include "api/global_logger.h"
#include "api/text_utils.h"

namespace ZorvanNumbers {

namespace {

// Joins pieces with `separator`, which goes only between a non-empty result so far and the next piece.
std::string joinPieces(std::vector<std::string>::const_iterator begin, std::vector<std::string>::const_iterator end,
                       const std::string& separator) {
  std::string out;
  for (auto it = begin; it != end; ++it) {
    if (!out.empty()) out += separator;
    out += *it;
  }
  return out;
}

}  // namespace

bool fileExists(const std::string& path) {
  std::ifstream stream(path);
  return stream.good();
}

std::string readFile(const std::string& path) {
  if (!fileExists(path)) {
    logAndThrow("File not found: " + path);
  }
  // A directory opens like a file on Linux, but its "size" is meaningless.
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) {
    logAndThrow("Failed to read file: " + path);
  }
  std::ifstream stream(path, std::ios::binary | std::ios::ate);
  const std::streamoff end = stream ? static_cast<std::streamoff>(stream.tellg()) : std::streamoff(-1);
  if (end < 0) {
    logAndThrow("Failed to read file: " + path);
  }
  std::string bytes(static_cast<std::size_t>(end), '\0');
  stream.seekg(0, std::ios::beg);
  // Read in chunks: a single read of more than 2 GiB is not portable across C++ runtimes.
  constexpr std::size_t kChunk = std::size_t(1) << 30;
  std::size_t done = 0;
  while (stream && done < bytes.size()) {
    const std::size_t n = std::min(kChunk, bytes.size() - done);
    stream.read(&bytes[done], static_cast<std::streamsize>(n));
    done += static_cast<std::size_t>(stream.gcount());
  }
  if (!stream || done != bytes.size()) {
    logAndThrow("Failed to read file: " + path);
  }
  return bytes;
}

// NOLINTNEXTLINE(performance-unnecessary-value-param): the exported interface takes both by value
std::string joinPath(std::string directory, std::string name) { return directory + "/" + name; }

std::string fileName(const std::string& path) { return splitString(path, "/").back(); }

std::string fileExtension(const std::string& path) { return splitString(fileName(path), ".").back(); }

std::string fileStem(const std::string& path) {
  const std::vector<std::string> pieces = splitString(fileName(path), ".");
  return joinPieces(pieces.begin(), pieces.end() - 1, ".");
}

std::string parentDirectory(const std::string& path) {
  if (path.empty()) return std::string();
  const std::vector<std::string> pieces = splitString(path, "/");
  std::string parent = joinPieces(pieces.begin(), pieces.end() - 1, "/");
  if (path.front() == '/' && (parent.empty() || parent.front() != '/')) {
    parent.insert(parent.begin(), '/');
  }
  return parent;
}

}  // namespace ZorvanNumbers
