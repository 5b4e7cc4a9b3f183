#pragma once

// Frame-sized images that come and go with every frame (the CPU pipeline's grey copies and zone-masked
// images) take their storage from here: storage given back when the last cv::Mat referring to it goes is
// kept for the next image of the same byte size, so that it is neither allocated nor faulted in again.
// One pool serves the whole process and is never destroyed, so a cv::Mat may outlive its recogniser.

#include <cstddef>
#include <map>
#include <mutex>
#include <vector>

#include <opencv2/core.hpp>

namespace ZorvanNumbers {

class PooledMatAllocator : public cv::MatAllocator {
 public:
  // At most this many bytes of storage wait in the pool; storage given back beyond it is freed.
  static constexpr std::size_t kMaxKeptBytes = std::size_t{96} << 20;

  static PooledMatAllocator& instance();

  cv::UMatData* allocate(int dims, const int* sizes, int type, void* data, std::size_t* step, cv::AccessFlag flags,
                         cv::UMatUsageFlags usageFlags) const override;
  bool allocate(cv::UMatData* data, cv::AccessFlag accessFlags, cv::UMatUsageFlags usageFlags) const override;
  void deallocate(cv::UMatData* data) const override;

  // Bytes waiting in the pool.
  std::size_t keptBytes() const;

 private:
  PooledMatAllocator() = default;

  mutable std::mutex mutex_;
  mutable std::map<std::size_t, std::vector<void*>> kept_;  // by byte size
  mutable std::size_t keptBytes_ = 0;
};

// An image of `size` and `type` on pooled storage; its pixels are left as they were. Only this storage is
// pooled: the image, or one made from it, re-created at another size allocates as usual.
cv::Mat pooledMat(const cv::Size& size, int type);

}  // namespace ZorvanNumbers
