/*
 * Keeps cloned frames in arrival order and looks them up by label with a linear scan from the
 * oldest.
 */
#include "diagnostics/frame_history.h"

namespace ZorvanNumbers {

FrameHistory::FrameHistory(const std::string& directory) : directory_(directory + "/") {}

void FrameHistory::push(const cv::Mat& frame, std::uint64_t label) {
  entries_.emplace_back(label, frame.clone());
  trim();
}

void FrameHistory::trim() {
  // One removal per call suffices because push adds one entry at a time.
  if (static_cast<std::int32_t>(entries_.size()) > limit_) entries_.erase(entries_.begin());
}

cv::Mat FrameHistory::find(std::uint64_t label) const {
  for (const auto& entry : entries_) {
    if (entry.first == label) return entry.second;
  }
  return cv::Mat();
}

}  // namespace ZorvanNumbers
