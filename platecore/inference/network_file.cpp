#include "inference/network_file.h"

#include "api/file_utils.h"
#include "api/global_logger.h"
#include "inference/deciphered_file_cache.h"
#include "inference/enciphered_file.h"

#include <cryptopp/filters.h>
#include <cryptopp/hex.h>
#include <cryptopp/sha.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <utility>
#include <sstream>

namespace ZorvanNumbers {
namespace {

constexpr std::size_t kDigestLength = 64;

bool isLowerHex(unsigned char c) { return std::isdigit(c) || (c >= 'a' && c <= 'f'); }

// The digest the list gives for `relativePath`, or empty when it names no such file.
std::string listedDigest(const std::string& listPath, const std::string& relativePath) {
  std::istringstream lines(readFile(listPath));
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    const bool wellFormed = line.size() > kDigestLength + 2 && line.compare(kDigestLength, 2, "  ") == 0 &&
                            std::all_of(line.begin(), line.begin() + kDigestLength, isLowerHex);
    if (!wellFormed) logAndThrow("Malformed line in the digest list " + listPath);
    if (line.compare(kDigestLength + 2, std::string::npos, relativePath) == 0) return line.substr(0, kDigestLength);
  }
  return {};
}

// The digest the list beside the networks gives for `relativePath`; empty without a list or a line for it.
std::string expectedDigest(const std::string& listPath, const std::string& relativePath) {
  return fileExists(listPath) ? listedDigest(listPath, relativePath) : std::string();
}

// Without a line for the file the check cannot vouch for it: said at every load, since a damaged file
// would then be read as it is.
void warnUnchecked(const std::string& path, const std::string& listPath, const std::string& expected) {
  if (!expected.empty()) return;
  if (fileExists(listPath))
    GlobalLogger::logMessage(LogLevel::Warning,
                             "Network file " + path + " has no digest in " + listPath + "; it is loaded unchecked");
  else
    GlobalLogger::logMessage(LogLevel::Warning,
                             "No digest list " + listPath + "; network file " + path + " is loaded unchecked");
}

// The plain bytes of a network file's stored bytes, checked against `expected` unless that is empty.
std::string plainBytes(const std::string& stored, const std::string& path, const std::string& listPath,
                       const std::string& expected) {
  if (!expected.empty() && sha256Hex(stored) != expected)
    logAndThrow("Network file " + path + " is damaged: its digest differs from " + listPath);
  return decryptModelFileBytes(stored, path);
}

}  // namespace

std::string sha256Hex(const std::string& bytes) {
  std::string digest;
  CryptoPP::SHA256 hash;
  CryptoPP::StringSource source(
      bytes, true, new CryptoPP::HashFilter(hash, new CryptoPP::HexEncoder(new CryptoPP::StringSink(digest), false)));
  return digest;
}

std::shared_ptr<const std::string> readNetworkFile(const std::string& networksDir, const std::string& relativePath) {
  const std::string path = joinPath(networksDir, relativePath);
  const std::string listPath = joinPath(networksDir, kNetworkDigestList);
  const std::string identity = fileIdentity(path);
  if (identity.empty()) {
    // Not a file that can be examined: readFile says why.
    const std::string stored = readFile(path);
    const std::string expected = expectedDigest(listPath, relativePath);
    warnUnchecked(path, listPath, expected);
    return std::make_shared<const std::string>(plainBytes(stored, path, listPath, expected));
  }
  // The bytes depend on the digest list and the key too: a changed list or key is honoured at once. The
  // key's digest goes into the identity, not the key.
  const std::string expected = expectedDigest(listPath, relativePath);
  warnUnchecked(path, listPath, expected);
  const char* key = std::getenv(kModelKeyVariable);
  const std::string fullIdentity = identity + expected + ":" + (key != nullptr ? sha256Hex(key) : "default");
  DecipheredFileCache& cache = DecipheredFileCache::instance();
  if (auto kept = cache.find(path, fullIdentity)) return kept;
  const std::string stored = readFile(path);
  auto plain = std::make_shared<const std::string>(plainBytes(stored, path, listPath, expected));
  return cache.share(path, fullIdentity, std::move(plain));
}

}  // namespace ZorvanNumbers
