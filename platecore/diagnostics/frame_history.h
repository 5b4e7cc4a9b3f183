#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <opencv2/core/mat.hpp>

namespace ZorvanNumbers {

// The most recent frames with their labels, each a private copy, at most 100 of them.
class FrameHistory {
 public:
  explicit FrameHistory(const std::string& directory);

  // Stores a deep copy of the frame under the label, then drops the oldest entry when over the limit.
  void push(const cv::Mat& frame, std::uint64_t label);
  // Removes the oldest entry when there are more entries than the limit.
  void trim();
  // The oldest stored frame with this label, sharing the stored pixels; empty when there is none.
  cv::Mat find(std::uint64_t label) const;

  std::size_t size() const { return entries_.size(); }

 private:
  std::string directory_;
  std::vector<std::pair<std::uint64_t, cv::Mat>> entries_;
  std::int32_t limit_ = 100;
};

}  // namespace ZorvanNumbers
