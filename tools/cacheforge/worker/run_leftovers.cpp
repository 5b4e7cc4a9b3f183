#include "run_leftovers.h"

#include <algorithm>

#include <boost/filesystem.hpp>

namespace fs = boost::filesystem;

namespace cacheforge {

void RunLeftovers::SetVersionDirectory(const fs::path& directory) { versionDirectory_ = directory; }

void RunLeftovers::RememberVerifiedFiles(const std::string& kind) {
  if (versionDirectory_.empty()) return;
  verified_[kind] = LprZorvan::ReadVerificationFile(versionDirectory_ / kind / LprZorvan::kVerificationFileName);
}

void RunLeftovers::BuildStarted(const std::string& kind) {
  if (std::find(unfinished_.begin(), unfinished_.end(), kind) == unfinished_.end()) unfinished_.push_back(kind);
}

void RunLeftovers::Stamped(const std::string& kind) {
  unfinished_.erase(std::remove(unfinished_.begin(), unfinished_.end(), kind), unfinished_.end());
}

void RunLeftovers::restoreKind(const std::string& kind) const {
  const fs::path directory = versionDirectory_ / kind;
  const auto found = verified_.find(kind);
  const LprZorvan::VerificationTable none;
  const LprZorvan::VerificationTable& table = found == verified_.end() ? none : found->second;
  std::vector<fs::path> foreign;
  bool vouched = false;
  // A temporary engine file is the run's own only once its writer is gone: another process that shares
  // the cache may be writing it.
  LprZorvan::RemoveTemporaryEngineFiles(directory);
  for (const fs::directory_entry& entry : fs::directory_iterator(directory)) {
    const std::string name = entry.path().filename().string();
    if (name == LprZorvan::kVerificationFileName || LprZorvan::IsTemporaryEngineFile(name)) continue;
    const auto listed = table.find(name);
    if (listed == table.end() || !fs::is_regular_file(entry.path()) ||
        LprZorvan::FileSha1Hex(entry.path()) != listed->second)
      foreign.push_back(entry.path());
    else
      vouched = true;
  }
  for (const fs::path& path : foreign) fs::remove_all(path);
  fs::remove(directory / LprZorvan::kVerificationFileName);
  // What is left is what the old verification file vouched for: stamp it again.
  if (vouched) LprZorvan::WriteVerificationFile(directory);
}

void RunLeftovers::Remove() const noexcept {
  if (versionDirectory_.empty()) return;
  for (const std::string& kind : unfinished_) {
    try {
      restoreKind(kind);
    } catch (...) {
      // Whatever cannot be sorted out goes whole: an unverified cache must not be trusted.
      boost::system::error_code ignored;
      fs::remove_all(versionDirectory_ / kind, ignored);
    }
  }
  // Directories the run left empty; a directory that holds anything stays.
  boost::system::error_code ignored;
  for (const char* kind : {"lpr", "vehicle"}) fs::remove(versionDirectory_ / kind, ignored);
  fs::remove(versionDirectory_, ignored);
  fs::remove(versionDirectory_.parent_path(), ignored);
}

}  // namespace cacheforge
