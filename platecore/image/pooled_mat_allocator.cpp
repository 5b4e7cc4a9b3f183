#include "image/pooled_mat_allocator.h"

namespace ZorvanNumbers {

namespace {

// OpenCV's mark for a step it is to work out itself.
constexpr std::size_t kAutoStep = 0x7fffffff;

}  // namespace

PooledMatAllocator& PooledMatAllocator::instance() {
  // Never destroyed: images on pooled storage may still go during the process's exit.
  static PooledMatAllocator* const pool = new PooledMatAllocator();
  return *pool;
}

cv::UMatData* PooledMatAllocator::allocate(int dims, const int* sizes, int type, void* data0, std::size_t* step,
                                           cv::AccessFlag /*flags*/, cv::UMatUsageFlags /*usageFlags*/) const {
  std::size_t total = CV_ELEM_SIZE(type);
  for (int i = dims - 1; i >= 0; --i) {
    if (step != nullptr) {
      if (data0 != nullptr && step[i] != kAutoStep) {
        CV_Assert(total <= step[i]);
        total = step[i];
      } else {
        step[i] = total;
      }
    }
    total *= static_cast<std::size_t>(sizes[i]);
  }
  void* data = data0;
  if (data == nullptr) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = kept_.find(total);
    if (found != kept_.end() && !found->second.empty()) {
      data = found->second.back();
      found->second.pop_back();
      keptBytes_ -= total;
    }
  }
  if (data == nullptr) data = cv::fastMalloc(total);
  auto* u = new cv::UMatData(this);
  u->data = u->origdata = static_cast<uchar*>(data);
  u->size = total;
  if (data0 != nullptr) u->flags |= cv::UMatData::USER_ALLOCATED;
  return u;
}

bool PooledMatAllocator::allocate(cv::UMatData* data, cv::AccessFlag /*accessFlags*/,
                                  cv::UMatUsageFlags /*usageFlags*/) const {
  return data != nullptr;
}

void PooledMatAllocator::deallocate(cv::UMatData* u) const {
  if (u == nullptr) return;
  CV_Assert(u->urefcount == 0 && u->refcount == 0);
  if (!(u->flags & cv::UMatData::USER_ALLOCATED) && u->origdata != nullptr) {
    bool kept = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (keptBytes_ + u->size <= kMaxKeptBytes) {
        kept_[u->size].push_back(u->origdata);
        keptBytes_ += u->size;
        kept = true;
      }
    }
    if (!kept) cv::fastFree(u->origdata);
    u->origdata = nullptr;
  }
  delete u;
}

std::size_t PooledMatAllocator::keptBytes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return keptBytes_;
}

cv::Mat pooledMat(const cv::Size& size, int type) {
  cv::Mat image;
  image.allocator = &PooledMatAllocator::instance();
  image.create(size, type);
  // The storage goes back through its own record. Images made from this one (views resized or converted
  // in place, assigned copies re-created) would otherwise inherit the pool and fill it with sizes that
  // never come again.
  image.allocator = nullptr;
  return image;
}

}  // namespace ZorvanNumbers
