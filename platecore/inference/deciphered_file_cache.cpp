/*
 * Lets callers in one process share one copy of a file's plain bytes through weak references. A
 * caller makes an identity, asks find, and on null produces the bytes itself, hands them to share
 * and goes on with the pointer share returns. The mutex is not held between the two calls, so two
 * callers may both miss.
 */
#include "inference/deciphered_file_cache.h"

#include <sys/stat.h>

#include <iterator>
#include <utility>

namespace ZorvanNumbers {

DecipheredFileCache& DecipheredFileCache::instance() {
  static DecipheredFileCache cache;
  return cache;
}

std::shared_ptr<const std::string> DecipheredFileCache::find(const std::string& path, const std::string& identity) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto found = entries_.find(path);
  if (found == entries_.end() || found->second.identity != identity) return nullptr;
  return found->second.bytes.lock();
}

std::shared_ptr<const std::string> DecipheredFileCache::share(const std::string& path, const std::string& identity,
                                                              std::shared_ptr<const std::string> bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  Entry& entry = entries_[path];
  if (entry.identity == identity) {
    // When two callers missed together, the second gets the first one's bytes and can drop its own
    // copy.
    if (auto kept = entry.bytes.lock()) return kept;
  }
  entry.identity = identity;
  entry.bytes = bytes;
  // Entries whose bytes went stay small, but do not pile up over many files.
  for (auto it = entries_.begin(); it != entries_.end();) {
    // The entry just stored survives this sweep, since `bytes` still holds its data unless it is
    // null.
    it = it->second.bytes.expired() ? entries_.erase(it) : std::next(it);
  }
  return bytes;
}

std::string fileIdentity(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return {};
  std::string identity;
  for (const long long value :
       {static_cast<long long>(status.st_dev), static_cast<long long>(status.st_ino),
        static_cast<long long>(status.st_size), static_cast<long long>(status.st_mtim.tv_sec),
        static_cast<long long>(status.st_mtim.tv_nsec), static_cast<long long>(status.st_ctim.tv_sec),
        static_cast<long long>(status.st_ctim.tv_nsec)}) {
    identity += std::to_string(value);
    identity += ':';
  }
  return identity;
}

}  // namespace ZorvanNumbers
