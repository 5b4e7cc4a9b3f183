#pragma once

#include <map>
#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>

#include "engine_cache/gpu_engine_cache.h"

namespace cacheforge {

// What a failed run must take away again: the files its builds wrote into cache kind directories it
// did not stamp, and the directories it left empty. Files that the kind's verification file vouched
// for before the builds stay, and so do the caches of kinds the run did not build.
class RunLeftovers {
 public:
  // The version directory the run works under; nothing is removed while it is unknown.
  void SetVersionDirectory(const boost::filesystem::path& directory);

  // Records what the verification file of `kind` vouches for before the builds.
  void RememberVerifiedFiles(const std::string& kind);

  // The builds of `kind` have begun: until it is stamped, what they wrote is the run's own.
  void BuildStarted(const std::string& kind);

  // `kind` has its new verification file.
  void Stamped(const std::string& kind);

  // Removes the run's unfinished work; reports nothing and never throws.
  void Remove() const noexcept;

 private:
  void restoreKind(const std::string& kind) const;

  boost::filesystem::path versionDirectory_;
  std::map<std::string, LprZorvan::VerificationTable> verified_;
  std::vector<std::string> unfinished_;
};

}  // namespace cacheforge
