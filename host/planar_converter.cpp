/*
 * Turns a decoded picture into full-range 4:2:0 planes in the caller's frame. Convert sizes the
 * frame, then looks up how the pixel format lays out its chroma: the planar and grey formats
 * listed go row by row through copying, averaging and lookup tables, the rest through Scale. Both
 * paths write straight into the frame's planes by its strides and leave the row padding zero. The
 * scaler and the values it was made for are the state kept between pictures, so one converter must
 * not serve two threads at once.
 */
#include "planar_converter.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>

#include "host_error.h"
#include "planar_frame.h"

namespace ZorvanHost {

namespace {

// How a planar YUV format's chroma is subsampled; none for formats that swscale converts.
struct Layout {
  // When this and grey are both false, as in a default Layout, Convert hands the picture to Scale.
  bool planarYuv = false;
  bool grey = false;
  bool chromaFullWidth = false;
  bool chromaFullHeight = false;
  bool fullRange = false;  // the J formats; others follow the frame's colour range
};

// The values follow the order of Layout's fields. 4:2:2, for example, halves the chroma width but
// not its height, so just chromaFullHeight is set.
Layout LayoutOf(int format) {
  switch (format) {
    case AV_PIX_FMT_YUVJ420P:
      return {true, false, false, false, true};
    case AV_PIX_FMT_YUV420P:
      return {true, false, false, false, false};
    case AV_PIX_FMT_YUVJ422P:
      return {true, false, false, true, true};
    case AV_PIX_FMT_YUV422P:
      return {true, false, false, true, false};
    case AV_PIX_FMT_YUVJ440P:
      return {true, false, true, false, true};
    case AV_PIX_FMT_YUV440P:
      return {true, false, true, false, false};
    case AV_PIX_FMT_YUVJ444P:
      return {true, false, true, true, true};
    case AV_PIX_FMT_YUV444P:
      return {true, false, true, true, false};
    case AV_PIX_FMT_GRAY8:
      // Grey is full range unless the frame says otherwise.
      return {false, true, false, false, true};
    default:
      return {};
  }
}

using Table = std::array<uint8_t, 256>;

// Limited range (luma 16..235, chroma 16..240 around 128) stretched to full range.
Table StretchTable(bool luma) {
  Table table{};
  for (int value = 0; value < 256; ++value) {
    // Luma 16 gives 0 and 235 gives 255. Chroma 128 stays 128, while 240 gives 255.5, which rounds
    // to 256 and needs the clamp to fit a byte. The clamp also catches samples outside the limited
    // range, such as luma 5.
    const double full = luma ? (value - 16) * 255.0 / 219.0 : (value - 128) * 255.0 / 224.0 + 128.0;
    table[static_cast<size_t>(value)] = static_cast<uint8_t>(std::clamp(std::lround(full), 0L, 255L));
  }
  return table;
}

// The table is built at the first call and shared by all later ones.
const Table& LumaStretch() {
  static const Table table = StretchTable(true);
  return table;
}

const Table& ChromaStretch() {
  static const Table table = StretchTable(false);
  return table;
}

// With a table, in and out may be the same row, since each sample is read before its place is
// written. Without one the rows must not overlap, because of memcpy.
void CopyRow(const uint8_t* in, uint8_t* out, uint32_t width, const Table* stretch) {
  if (stretch == nullptr) {
    std::memcpy(out, in, width);
    return;
  }
  for (uint32_t x = 0; x < width; ++x) {
    out[x] = (*stretch)[in[x]];
  }
}

// One output chroma row from one or two input rows (the same row twice where there is no pair), each sample
// the rounded mean of a pair (or of two pairs where the input has full-width chroma).
void AverageRows(const uint8_t* top, const uint8_t* bottom, uint8_t* out, uint32_t outWidth, uint32_t inWidth,
                 bool fullWidth) {
  if (!fullWidth) {
    for (uint32_t x = 0; x < outWidth; ++x) {
      // The added 1 rounds halves up: 10 and 13 give 24 >> 1 = 12.
      out[x] = static_cast<uint8_t>((top[x] + bottom[x] + 1u) >> 1);
    }
    return;
  }
  // An odd input width leaves a last column without a partner: of 5 samples, 2 pairs fill the
  // first two outputs, and the third is the mean of the last column over the two rows.
  const uint32_t pairs = inWidth / 2;
  for (uint32_t x = 0; x < pairs; ++x) {
    out[x] = static_cast<uint8_t>((top[2 * x] + top[2 * x + 1] + bottom[2 * x] + bottom[2 * x + 1] + 2u) >> 2);
  }
  if (pairs < outWidth) {
    out[pairs] = static_cast<uint8_t>((top[inWidth - 1] + bottom[inWidth - 1] + 1u) >> 1);
  }
}

void ClearPadding(uint8_t* plane, uint32_t stride, uint32_t width, uint32_t rows) {
  if (stride > width) {
    for (uint32_t row = 0; row < rows; ++row) {
      std::memset(plane + static_cast<size_t>(row) * stride + width, 0, stride - width);
    }
  }
}

}  // namespace

PlanarConverter::~PlanarConverter() { sws_freeContext(scaler_); }

void PlanarConverter::Convert(const AVFrame& decoded, uint64_t timestamp, PlanarFrame& frame) {
  const auto width = static_cast<uint32_t>(decoded.width);
  const auto height = static_cast<uint32_t>(decoded.height);
  // This comes before anything reads the frame's chroma size, strides or planes, which all follow
  // from the size set here. It throws on a zero width or height.
  frame.Prepare(width, height, timestamp);
  const uint32_t chromaWidth = frame.ChromaWidth();
  const uint32_t chromaHeight = frame.ChromaHeight();
  const Layout layout = LayoutOf(decoded.format);
  if (!layout.planarYuv && !layout.grey) {
    Scale(decoded, frame);
    return;
  }
  // A picture that doesn't state its range counts as full range when grey, but as limited when
  // YUV, unless its format is one of the J formats.
  const bool fullRange = layout.grey ? decoded.color_range != AVCOL_RANGE_MPEG
                                     : layout.fullRange || decoded.color_range == AVCOL_RANGE_JPEG;
  const Table* lumaStretch = fullRange ? nullptr : &LumaStretch();
  const Table* chromaStretch = fullRange ? nullptr : &ChromaStretch();
  for (uint32_t row = 0; row < height; ++row) {
    // The row offset is signed because libav allows a negative linesize, for pictures stored
    // bottom row first.
    CopyRow(decoded.data[0] + static_cast<ptrdiff_t>(row) * decoded.linesize[0],
            frame.GetPlane0() + static_cast<size_t>(row) * frame.GetStride0(), width, lumaStretch);
  }
  uint8_t* outPlanes[] = {frame.GetPlane1(), frame.GetPlane2()};
  const uint32_t outStrides[] = {frame.GetStride1(), frame.GetStride2()};
  if (layout.grey) {
    for (int plane = 0; plane < 2; ++plane) {
      for (uint32_t row = 0; row < chromaHeight; ++row) {
        // 128 is the chroma value of no colour.
        std::memset(outPlanes[plane] + static_cast<size_t>(row) * outStrides[plane], 128, chromaWidth);
      }
    }
    return;
  }
  const uint32_t inWidth = layout.chromaFullWidth ? width : chromaWidth;
  const uint32_t inRows = layout.chromaFullHeight ? height : chromaHeight;
  for (int plane = 0; plane < 2; ++plane) {
    const uint8_t* in = decoded.data[plane + 1];
    const ptrdiff_t inStride = decoded.linesize[plane + 1];
    for (uint32_t row = 0; row < chromaHeight; ++row) {
      uint8_t* out = outPlanes[plane] + static_cast<size_t>(row) * outStrides[plane];
      // Input that is already 4:2:0 has a row and a sample for each output one, so nothing is
      // averaged.
      if (!layout.chromaFullWidth && !layout.chromaFullHeight) {
        CopyRow(in + static_cast<ptrdiff_t>(row) * inStride, out, chromaWidth, chromaStretch);
        continue;
      }
      const uint32_t top = layout.chromaFullHeight ? 2 * row : row;
      // With an odd height the last row has no partner and is paired with itself: for 5 input
      // rows, output row 2 has top 4 and bottom min(5, 4) = 4. Where just the width is halved, top
      // and bottom are the same row, and the sum of four comes to the rounded mean of two.
      const uint32_t bottom = layout.chromaFullHeight ? std::min(top + 1, inRows - 1) : top;
      AverageRows(in + static_cast<ptrdiff_t>(top) * inStride, in + static_cast<ptrdiff_t>(bottom) * inStride, out,
                  chromaWidth, inWidth, layout.chromaFullWidth);
      if (chromaStretch != nullptr) {
        // Stretches in place after averaging, so the table is applied to the halved samples only.
        CopyRow(out, out, chromaWidth, chromaStretch);
      }
    }
  }
}

// Source and destination have the same size, so swscale changes just the pixel format, the range
// and the chroma resolution.
void PlanarConverter::Scale(const AVFrame& decoded, PlanarFrame& frame) {
  const bool fullRange = decoded.color_range == AVCOL_RANGE_JPEG;
  if (scaler_ == nullptr || decoded.width != scalerWidth_ || decoded.height != scalerHeight_ ||
      decoded.format != scalerFormat_ || fullRange != scalerFullRange_) {
    // Any change of size, format or range needs a new scaler, as these are fixed when it is
    // initialised.
    sws_freeContext(scaler_);
    // The ranges are set before the scaler is made: its unscaled shortcuts only convert ranges known then.
    scaler_ = sws_alloc_context();
    const std::pair<const char*, int64_t> settings[] = {
        {"srcw", decoded.width},     {"srch", decoded.height},         {"src_format", decoded.format},
        {"dstw", decoded.width},     {"dsth", decoded.height},         {"dst_format", AV_PIX_FMT_YUV420P},
        {"sws_flags", SWS_BILINEAR}, {"src_range", fullRange ? 1 : 0}, {"dst_range", 1},
    };
    bool made = scaler_ != nullptr;
    for (const auto& [name, value] : settings) {
      // Once made is false the remaining options are skipped, which also keeps a failed allocation
      // from being used.
      made = made && av_opt_set_int(scaler_, name, value, 0) >= 0;
    }
    // BT.601 is the scaler's default matrix.
    if (!made || sws_init_context(scaler_, nullptr, nullptr) < 0) {
      sws_freeContext(scaler_);
      // The null makes the next picture try again, even if it matches the values kept from an
      // earlier scaler, and keeps the destructor from freeing this one twice.
      scaler_ = nullptr;
      const char* name = av_get_pix_fmt_name(static_cast<AVPixelFormat>(decoded.format));
      throw HostError(std::string("cannot convert the video's pixel format ") + (name ? name : "(unknown)") +
                      " to YUV 4:2:0");
    }
    scalerWidth_ = decoded.width;
    scalerHeight_ = decoded.height;
    scalerFormat_ = decoded.format;
    scalerFullRange_ = fullRange;
  }
  uint8_t* const planes[] = {frame.GetPlane0(), frame.GetPlane1(), frame.GetPlane2(), nullptr};
  const int strides[] = {static_cast<int>(frame.GetStride0()), static_cast<int>(frame.GetStride1()),
                         static_cast<int>(frame.GetStride2()), 0};
  sws_scale(scaler_, decoded.data, decoded.linesize, 0, decoded.height, planes, strides);
  // swscale may write past a row's end.
  ClearPadding(planes[0], frame.GetStride0(), frame.GetWidth(), frame.GetHeight());
  // The chroma planes have their own strides and rounded-up sizes, so their padding starts
  // elsewhere than the luma's.
  ClearPadding(planes[1], frame.GetStride1(), frame.ChromaWidth(), frame.ChromaHeight());
  ClearPadding(planes[2], frame.GetStride2(), frame.ChromaWidth(), frame.ChromaHeight());
}

}  // namespace ZorvanHost
