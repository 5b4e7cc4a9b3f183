#pragma once

// Pieces the speed programs share: frames from a video, frames wrapped for the library, seconds of a
// duration and JSON text quoting.

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include <opencv2/videoio.hpp>

#include "api/frame.h"

namespace bench {

using Clock = std::chrono::steady_clock;

// Up to `count` frames of the video; throws when it cannot be read.
inline std::vector<cv::Mat> readVideo(const std::string& path, int count) {
  cv::VideoCapture capture(path);
  if (!capture.isOpened()) throw std::runtime_error("cannot open video: " + path);
  std::vector<cv::Mat> frames;
  cv::Mat frame;
  while (static_cast<int>(frames.size()) < count && capture.read(frame)) frames.push_back(frame.clone());
  if (frames.empty()) throw std::runtime_error("no frames in video: " + path);
  return frames;
}

inline ZorvanNumbers::Frame wrap(cv::Mat& image, std::uint64_t label) {
  using namespace ZorvanNumbers;
  return Frame(image.data, image.cols, image.rows, image.step[0], FrameDevice::CPU,
               image.channels() == 3 ? FrameColor::BGR : FrameColor::GRAY, label);
}

inline double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

inline std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    if (static_cast<unsigned char>(c) >= 0x20) out += c;
  }
  return out + "\"";
}

}  // namespace bench
