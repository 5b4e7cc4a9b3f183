#pragma once
// A media frame that the host lends to a receiver and gets back through Release: it counts the releases, so
// that the host can check that each delivery was given back once.

#include <atomic>

namespace ZorvanHost {

// Frame: the frame interface, whose Release this implements.
template <class Frame>
class CountedRelease : public Frame {
 public:
  void Release() override { ++releases_; }
  int ReleaseCount() const { return releases_; }
  // Makes the frame, released by the receiver, ready to be delivered again as it is.
  void ResetReleases() { releases_ = 0; }

 private:
  std::atomic<int> releases_{0};
};

}  // namespace ZorvanHost
