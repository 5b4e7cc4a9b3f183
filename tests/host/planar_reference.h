#pragma once
// The planes a host frame should carry, computed the plain way with OpenCV, and views of a frame's planes.

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "planar_frame.h"

namespace ZorvanHost {

// One plane of the frame as an image (without the row padding).
inline cv::Mat Plane(const uint8_t* data, uint32_t stride, int width, int height) {
  return cv::Mat(height, width, CV_8UC1, const_cast<uint8_t*>(data), stride);
}

// Luma, Cb and Cr of the frame (without the row padding).
inline std::vector<cv::Mat> FramePlanes(const PlanarFrame& frame) {
  const auto width = static_cast<int>(frame.GetWidth());
  const auto height = static_cast<int>(frame.GetHeight());
  return {Plane(frame.GetPlane0(), frame.GetStride0(), width, height),
          Plane(frame.GetPlane1(), frame.GetStride1(), (width + 1) / 2, (height + 1) / 2),
          Plane(frame.GetPlane2(), frame.GetStride2(), (width + 1) / 2, (height + 1) / 2)};
}

// Whether every plane's row padding is zero.
inline bool PaddingIsZero(const PlanarFrame& frame) {
  const uint32_t widths[] = {frame.GetWidth(), (frame.GetWidth() + 1) / 2, (frame.GetWidth() + 1) / 2};
  const uint32_t rows[] = {frame.GetHeight(), (frame.GetHeight() + 1) / 2, (frame.GetHeight() + 1) / 2};
  const uint8_t* planes[] = {frame.GetPlane0(), frame.GetPlane1(), frame.GetPlane2()};
  const uint32_t strides[] = {frame.GetStride0(), frame.GetStride1(), frame.GetStride2()};
  for (int plane = 0; plane < 3; ++plane) {
    for (uint32_t row = 0; row < rows[plane]; ++row) {
      for (uint32_t column = widths[plane]; column < strides[plane]; ++column) {
        if (planes[plane][static_cast<size_t>(row) * strides[plane] + column] != 0) {
          return false;
        }
      }
    }
  }
  return true;
}

// The planes as full-range BT.601 defines them: each chroma channel area-averaged to half size on its own.
inline std::vector<cv::Mat> ReferencePlanes(const cv::Mat& bgr) {
  cv::Mat ycrcb;
  cv::cvtColor(bgr, ycrcb, cv::COLOR_BGR2YCrCb);
  cv::Mat channels[3];
  cv::split(ycrcb, channels);
  const cv::Size chroma((bgr.cols + 1) / 2, (bgr.rows + 1) / 2);
  cv::Mat cb;
  cv::Mat cr;
  cv::resize(channels[2], cb, chroma, 0, 0, cv::INTER_AREA);
  cv::resize(channels[1], cr, chroma, 0, 0, cv::INTER_AREA);
  return {channels[0], cb, cr};
}

}  // namespace ZorvanHost
