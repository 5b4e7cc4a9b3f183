#pragma once
// Puts a decoded video frame into the host's planar frame: full-range YUV 4:2:0 with the decoder's own
// samples wherever it can. 4:2:0, 4:2:2, 4:4:0 and 4:4:4 planar YUV and grey are copied, chroma averaged down
// to half width and height and limited-range samples stretched to full range; any other pixel format goes
// through swscale (BT.601).

#include <cstdint>

struct AVFrame;
struct SwsContext;

namespace ZorvanHost {

class PlanarFrame;

class PlanarConverter {
 public:
  PlanarConverter() = default;
  ~PlanarConverter();
  PlanarConverter(const PlanarConverter&) = delete;
  PlanarConverter& operator=(const PlanarConverter&) = delete;

  // Makes `frame` the decoded picture at the given host time. Allocates nothing while the picture's size and
  // pixel format stay. Throws HostError when swscale cannot convert the pixel format.
  void Convert(const AVFrame& decoded, uint64_t timestamp, PlanarFrame& frame);

 private:
  void Scale(const AVFrame& decoded, PlanarFrame& frame);

  SwsContext* scaler_ = nullptr;
  // What the scaler was made for.
  int scalerWidth_ = 0;
  int scalerHeight_ = 0;
  int scalerFormat_ = -1;
  bool scalerFullRange_ = false;
};

}  // namespace ZorvanHost
