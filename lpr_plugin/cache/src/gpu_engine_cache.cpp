#include "engine_cache/gpu_engine_cache.h"

#include <fstream>
#include <mutex>
#include <regex>
#include <stdexcept>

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

}  // namespace

std::string SdkVersion() { return "2022.10.04"; }

std::string GpuCacheDirectory(const std::string& kind) {
  const fs::path root(ZktOptrix::CEnvar::GpuCacheDir());
  if (root.empty()) return {};
  if (!fs::is_directory(fs::status(root))) return {};
  fs::path directory = root / "zorvan" / SdkVersion();
  if (!kind.empty()) directory /= kind;
  if (fs::is_directory(fs::status(directory))) return directory.string();
  return fs::create_directories(directory) ? directory.string() : std::string();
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
    if (name == kVerificationFileName) continue;
    // Hashed first, so that a file that cannot be read leaves no half line behind.
    const std::string digest = FileSha1Hex(entry.path());
    // The file format has CR LF line ends on every platform.
    out << name << '\t' << digest << "\r\n";
  }
}

VerificationTable ReadVerificationFile(const fs::path& file) {
  VerificationTable table;
  std::ifstream in(file.string());
  if (!in) return table;
  static const std::regex line_pattern("([^\\t]+)\\t(\\S+)", std::regex::ECMAScript);
  std::string line;
  std::smatch match;
  while (std::getline(in, line)) {
    if (std::regex_search(line, match, line_pattern)) table.emplace(match[1].str(), match[2].str());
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
  if (CacheDirectoryMatches(directory))
    *verified = true;
  else
    fs::remove_all(directory);
}

}  // namespace LprZorvan
