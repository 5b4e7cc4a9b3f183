#pragma once

// Deciphered network bytes shared within the process: every back end loaded from the same unchanged file
// takes the same bytes instead of reading and deciphering the file again (N detectors in one process, a
// recogniser's network copies). The cache does not own the bytes: they go with their last holder, and
// a file read after that is read again.
//
// A file is known by its path and an identity the caller makes: the file's device, inode, size and
// modification and change times (fileIdentity), plus whatever else its bytes depend on. Thread-safe.

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace ZorvanNumbers {

class DecipheredFileCache {
 public:
  // The one cache of the process.
  static DecipheredFileCache& instance();

  // The bytes kept for `path` when they were kept under `identity` and are still held; else null.
  std::shared_ptr<const std::string> find(const std::string& path, const std::string& identity);

  // Keeps `bytes` for `path` under `identity` without owning them and returns them; when another
  // caller kept bytes under the same identity meanwhile and they are still held, returns those.
  std::shared_ptr<const std::string> share(const std::string& path, const std::string& identity,
                                           std::shared_ptr<const std::string> bytes);

 private:
  struct Entry {
    std::string identity;
    std::weak_ptr<const std::string> bytes;
  };

  std::mutex mutex_;
  std::map<std::string, Entry> entries_;  // by path
};

// The identity of the file at `path` as it is now (device, inode, size, modification and change
// times); empty when the file cannot be examined or is not a regular file.
std::string fileIdentity(const std::string& path);

}  // namespace ZorvanNumbers
