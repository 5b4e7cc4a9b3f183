#pragma once

namespace ZorvanNumbers {

// A raw plate detection: corners in pixels of the detector's input image and
// the plate probability.
struct PlateBox {
  float x1 = 0.0f;
  float y1 = 0.0f;
  float x2 = 0.0f;
  float y2 = 0.0f;
  float score = 0.0f;
};

}  // namespace ZorvanNumbers
