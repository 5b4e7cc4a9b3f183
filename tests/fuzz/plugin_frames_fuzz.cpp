// The plug-in's frame intake: planar (4:2:0 or 4:2:2) and composite (NV12) frames of up to 256 × 256
// pixels with any strides, pitches, times and contents, with vehicle recognition on or off (which
// converts the frames to colour).

#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_input.h"
#include "plugin_fuzz_support.h"

namespace {

// Two input bytes shape a whole plane, so a large plane uses up little input. Seed 10 and step 3
// give 10, 13, 16 and so on modulo 256, and i >> 8 adds one more after each 256 bytes so that the
// pattern shifts.
std::vector<std::uint8_t> Plane(Fuzz::Input& in, std::size_t size) {
  std::vector<std::uint8_t> plane(size);
  const std::uint8_t seed = in.Take<std::uint8_t>();
  const std::uint8_t step = in.Take<std::uint8_t>();
  for (std::size_t i = 0; i < size; ++i) plane[i] = static_cast<std::uint8_t>(seed + step * i + (i >> 8));
  return plane;
}

Zkt8Test::FakeMediaFrame MakeFrame(Fuzz::Input& in, std::uint64_t time) {
  const std::uint8_t kind = in.Take<std::uint8_t>();
  // The added 1 maps a byte to 1..256, so neither side is ever zero.
  const std::uint32_t width = in.Take<std::uint8_t>() + 1u;
  const std::uint32_t height = in.Take<std::uint8_t>() + 1u;
  const std::uint32_t extra = in.Take<std::uint8_t>() % 16;
  // The remainder picks the layouts: 0 is composite, 1 and 2 are planar alone, 3 is planar with
  // composite offered too. Bit 4 is separate, so kind 7 is 4:2:2 with both offered.
  if (kind % 4 == 0) {
    Zkt8Test::FakeMediaFrame frame = Zkt8Test::FakeMediaFrame::Composite(width, height, width + extra, time);
    return frame;
  }
  Zkt8Test::FakeMediaFrame frame(time);
  const bool full = (kind & 4) != 0;  // 4:2:2 rather than 4:2:0
  // Halves round up so that an odd last column or row keeps its chroma: width 5 gives 3.
  const std::uint32_t chromaWidth = (width + 1) / 2;
  const std::uint32_t chromaHeight = full ? height : (height + 1) / 2;
  const std::uint32_t stride0 = width + extra, stride1 = chromaWidth + extra / 2;
  // Planes are sized by stride, padding included. Separate statements fix the order in which they
  // read the input.
  std::vector<std::uint8_t> y = Plane(in, std::size_t{stride0} * height);
  std::vector<std::uint8_t> u = Plane(in, std::size_t{stride1} * chromaHeight);
  std::vector<std::uint8_t> v = Plane(in, std::size_t{stride1} * chromaHeight);
  frame.SetPlanar(width, height, std::move(y), stride0, std::move(u), stride1, std::move(v), stride1);
  frame.SetOffersPlanar(true);
  frame.SetOffersComposite(kind % 4 == 3);
  return frame;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Fuzz::Input in(data, size);
  const std::uint8_t setup = in.Take<std::uint8_t>();
  Fuzz::PluginDetector plugin(static_cast<LprZorvan::DetectorMode>(setup % 3));
  plugin.detector->SetValue("enableVehicleRecognition", (setup & 4) != 0);
  std::uint64_t time = 1000;
  // WarmUp advances time by reference, so the frames below continue from there; a step of 0
  // repeats a time.
  plugin.WarmUp(time);
  for (int i = 0; i < 8 && !in.Empty(); ++i) {
    time += in.Take<std::uint8_t>();
    Zkt8Test::FakeMediaFrame frame = MakeFrame(in, time);
    plugin.detector->Receive(frame.AsMediaFrame());
  }
  return 0;
}
