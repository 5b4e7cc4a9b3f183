#pragma once
// Host times of a video's frames: the start time plus each frame's presentation time in the video.

#include <cstdint>

namespace ZorvanHost {

class FrameClock {
 public:
  // fps: the video's frame rate, positive.
  FrameClock(uint64_t startTime, double fps) : startTime_(startTime), fps_(fps) {}

  // The host time of the next frame, in milliseconds since 1970. presentation: the frame's presentation time in
  // milliseconds from the start of the video, negative when the file gives none. Where there is none, or it does
  // not advance, the time is the frame index over the frame rate. Times always increase.
  uint64_t Next(double presentation);

  int64_t Frames() const { return frames_; }

 private:
  uint64_t startTime_;
  double fps_;
  int64_t frames_ = 0;
  int64_t lastOffset_ = -1;  // milliseconds from the start of the last frame
};

}  // namespace ZorvanHost
