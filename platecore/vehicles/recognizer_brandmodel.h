#pragma once

// The vehicle attribute recogniser: make and model, colour and headlights of a vehicle, from a plate's
// corners or from a vehicle rectangle, with the vehicle networks of an inference engine.
//
// No state besides the engine: each operation holds the outer lock of the one network it uses (after
// corner location, which locks the corner network per pass), so operations on different networks run in
// parallel. Failures to find something to classify are logged at level 2 and answered with an empty list,
// "Unknown" or 0; what frame conversion, OpenCV or a back end throws passes through.

#include "api/inference_engine.h"
#include "api/vehicle_recognizer.h"
#include "vehicles/vehicle_networks.h"

#include <opencv2/core.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ZorvanNumbers {

class NNList;

class RecognizerBrandmodel : public IVehicleRecognizer {
 public:
  // Fills a network list's vehicle attribute networks unless they are loaded already.
  using NetworkLoader = std::function<void(NNList&)>;

  // Takes over `engine`, which must be the library's own network list, and has `loadNetworks` load its
  // vehicle attribute networks. Throws (logged) for an empty or foreign engine, and passes on what
  // loading throws; the engine handle is released then.
  RecognizerBrandmodel(std::shared_ptr<IInferenceEngine> engine, const NetworkLoader& loadNetworks);
  // Works with the given networks of `engine`, which it keeps alive.
  RecognizerBrandmodel(std::shared_ptr<IInferenceEngine> engine, VehicleNetworks networks);
  ~RecognizerBrandmodel() override;

  std::vector<VehicleCandidate> recognizeBrandModelOnQuadrangle(const Frame& frame, const std::vector<ZNPoint>& points,
                                                                bool locatePlate, PlateCountry country, bool doubleLine,
                                                                RussianNumberType plateType) override;
  std::vector<VehicleCandidate> recognizeBrandModelOnRect(const Frame& frame, const ZNRect& rect) override;
  std::string recognizeColorOnQuadrangle(const Frame& frame, const std::vector<ZNPoint>& points, bool locatePlate,
                                         PlateCountry country, bool doubleLine, RussianNumberType plateType) override;
  std::string recognizeColorOnRect(const Frame& frame, const ZNRect& rect) override;
  std::int32_t recognizeHeadlights(const Frame& frame, const std::vector<ZNPoint>& points, bool locatePlate,
                                   PlateCountry country, bool doubleLine, RussianNumberType plateType) override;

 private:
  struct FrameImages;

  // The opening steps of the operations around a plate: the plate's rectangle in the frame, the frame
  // wrapped (before that rectangle is tested when `wrapFirst`, after it otherwise) and the corners that a
  // plate of the reference size would have in the plate's place, for a plate of `plateSize` millimetres.
  // False (after logging) when there is nothing to classify.
  bool referencePlateCorners(const Frame& frame, const std::vector<ZNPoint>& points, bool locatePlate,
                             const cv::Size& plateSize, bool wrapFirst, FrameImages& images,
                             std::vector<cv::Point2f>& corners) const;
  // Wraps the frame, a device frame on the networks' device (copied there when another device holds it),
  // with the caller's device given back to its thread when `images` goes; refuses frames that no
  // classifier can read.
  void wrapFrame(const Frame& frame, FrameImages& images) const;
  // The plate corners to classify around: located afresh inside `plateRect`, or the four given.
  // False (after logging) when the given corners are not four.
  bool plateCorners(const FrameImages& images, const std::vector<ZNPoint>& points, bool locatePlate,
                    const cv::Rect& plateRect, std::vector<cv::Point2f>& corners) const;

  std::shared_ptr<IInferenceEngine> engine;
  VehicleNetworks networks;
};

// The part of the rectangle (x, y, width, height) inside a frame of `frameSize`; empty when less than one
// pixel across either way.
cv::Rect clipToFrame(std::int64_t x, std::int64_t y, std::int64_t width, std::int64_t height,
                     const cv::Size& frameSize);

// The part inside the frame of the smallest rectangle holding every point; empty without points.
cv::Rect plateRectInFrame(const std::vector<ZNPoint>& points, const cv::Size& frameSize);

}  // namespace ZorvanNumbers
