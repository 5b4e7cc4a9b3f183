#include "engine_cache/gpu_engine_cache.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <vector>

#include <boost/filesystem.hpp>
#include <cryptopp/files.h>
#include <cryptopp/filters.h>
#include <cryptopp/hex.h>
#include <cryptopp/sha.h>

#include "optrix/envar.h"

namespace fs = boost::filesystem;

namespace LprZorvan {

const char* const kVerificationFileName = "verificationFile.kqvf";

namespace {

// Hashes the whole stream into `sink` as lowercase hexadecimal without grouping.
void hashInto(std::istream& in, CryptoPP::BufferedTransformation* sink) {
  CryptoPP::SHA1 sha1;
  CryptoPP::FileSource source(in, true, new CryptoPP::HashFilter(sha1, new CryptoPP::HexEncoder(sink, false)));
}

bool isRegularFile(const fs::path& path) { return fs::is_regular_file(fs::status(path)); }

bool isBlank(char c) { return c != '\0' && std::strchr(" \t\n\v\f\r", c) != nullptr; }

// The first match of "([^\t]+)\t(\S+)" in `line`, found in one pass: std::regex recurses once per
// character and takes quadratic time, so a long line in a damaged file would overflow the stack.
bool matchLine(const std::string& line, std::string& name, std::string& digest) {
  std::size_t start = 0;
  for (;;) {
    const std::size_t tab = line.find('\t', start);
    if (tab == std::string::npos) return false;
    if (tab > start && tab + 1 < line.size() && !isBlank(line[tab + 1])) {
      std::size_t end = tab + 1;
      while (end < line.size() && !isBlank(line[end])) ++end;
      name.assign(line, start, tab - start);
      digest.assign(line, tab + 1, end - tab - 1);
      return true;
    }
    start = tab + 1;
  }
}

bool endsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

bool IsTemporaryEngineFile(const std::string& name) {
  static const std::string kSuffix = ".tmp";
  static const std::string kEngine = ".engine";
  if (!endsWith(name, kSuffix)) return false;
  std::string stem = name.substr(0, name.size() - kSuffix.size());
  const std::size_t dot = stem.rfind('.');
  if (dot == std::string::npos || dot + 1 == stem.size()) return false;
  for (std::size_t i = dot + 1; i < stem.size(); ++i) {
    if (stem[i] < '0' || stem[i] > '9') return false;
  }
  stem.resize(dot);
  // Before the process id: the engine file's own name (something, then ".engine"), and in between the
  // writer's host name (letters, digits, "-" and "_").
  const auto isEngineName = [](const std::string& text) {
    return text.size() > kEngine.size() && endsWith(text, kEngine);
  };
  if (isEngineName(stem)) return true;
  const std::size_t hostDot = stem.rfind('.');
  if (hostDot == std::string::npos || hostDot + 1 == stem.size()) return false;
  return isEngineName(stem.substr(0, hostDot));
}

namespace {

// Removes a temporary engine file whose writer is gone. A writer holds an advisory lock on its file
// until it is renamed into place; a file whose lock is taken, or that cannot be opened to try it, stays.
void removeAbandoned(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  // Removed while locked, and only when the name still leads to the file locked: a writer that made a
  // new file under the name meanwhile keeps it.
  struct stat locked {};
  struct stat named {};
  int error = 0;
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &locked) == 0 && ::stat(path.c_str(), &named) == 0 &&
      locked.st_dev == named.st_dev && locked.st_ino == named.st_ino && ::unlink(path.c_str()) != 0 && errno != ENOENT)
    error = errno;
  ::close(fd);
  if (error != 0)
    throw fs::filesystem_error("boost::filesystem::remove", path,
                               boost::system::error_code(error, boost::system::system_category()));
}

}  // namespace

void RemoveTemporaryEngineFiles(const fs::path& directory) {
  std::vector<fs::path> temporary;
  for (const fs::directory_entry& entry : fs::directory_iterator(directory)) {
    if (IsTemporaryEngineFile(entry.path().filename().string()) && isRegularFile(entry.path()))
      temporary.push_back(entry.path());
  }
  for (const fs::path& path : temporary) removeAbandoned(path);
}

std::string SdkVersion() { return "2022.10.04"; }

std::string GpuCacheDirectory(const std::string& kind) {
  const fs::path root(ZktOptrix::CEnvar::GpuCacheDir());
  if (root.empty()) return {};
  if (!fs::is_directory(fs::status(root))) return {};
  fs::path directory = root / "zorvan" / SdkVersion();
  if (!kind.empty()) directory /= kind;
  // Created when missing. create_directories answers false both for a directory that was there and for
  // one another process made between its check and its creation: either way the directory now exists.
  fs::create_directories(directory);
  return directory.string();
}

std::string FileSha1Hex(const fs::path& file) {
  std::ifstream in(file.string(), std::ios::in | std::ios::binary);
  std::string digest;
  hashInto(in, new CryptoPP::StringSink(digest));
  return digest;
}

void WriteVerificationFile(const fs::path& directory) {
  std::ofstream out((directory / kVerificationFileName).string(), std::ios::out | std::ios::trunc);
  if (!out) throw std::runtime_error("Failed to create verification file.\n");
  for (const fs::directory_entry& entry : fs::directory_iterator(directory)) {
    if (!isRegularFile(entry.path())) continue;
    const std::string name = entry.path().filename().string();
    if (name == kVerificationFileName || IsTemporaryEngineFile(name)) continue;
    // Hashed first, so that a file that cannot be read leaves no half line behind.
    const std::string digest = FileSha1Hex(entry.path());
    // The file format has CR LF line ends on every platform.
    out << name << '\t' << digest << "\r\n";
  }
  // A file that could not be written whole (a full disk) would vouch for only part of the cache.
  out.close();
  if (!out) throw std::runtime_error("Failed to create verification file.\n");
}

VerificationTable ReadVerificationFile(const fs::path& file) {
  VerificationTable table;
  std::ifstream in(file.string());
  if (!in) return table;
  std::string line;
  std::string name;
  std::string digest;
  while (std::getline(in, line)) {
    if (matchLine(line, name, digest)) table.emplace(name, digest);
  }
  return table;
}

bool CacheDirectoryMatches(const fs::path& directory) {
  const fs::path verification = directory / kVerificationFileName;
  const VerificationTable table = ReadVerificationFile(verification);
  size_t matched = 0;
  for (const fs::directory_entry& entry : fs::directory_iterator(directory)) {
    if (entry.path() == verification) continue;
    // Only files can have been written by an engine build; anything else ends the walk.
    if (!isRegularFile(entry.path())) break;
    if (IsTemporaryEngineFile(entry.path().filename().string())) continue;
    const std::string digest = FileSha1Hex(entry.path());
    const auto listed = table.find(entry.path().filename().string());
    if (listed == table.end() || listed->second != digest) break;
    ++matched;
  }
  return matched == table.size();
}

void VerifyGpuCache(const std::string& kind) {
  static std::mutex mutex;
  static bool lprVerified = false;
  static bool vehicleVerified = false;
  std::lock_guard<std::mutex> lock(mutex);
  bool* verified = kind == "lpr" ? &lprVerified : (kind == "vehicle" ? &vehicleVerified : nullptr);
  if (!verified || *verified) return;
  const std::string directory = GpuCacheDirectory(kind);
  if (directory.empty()) return;
  RemoveTemporaryEngineFiles(directory);
  if (CacheDirectoryMatches(directory))
    *verified = true;
  else
    fs::remove_all(directory);
}

}  // namespace LprZorvan
