/*
 * Answers make-and-model, colour and headlights queries for a frame, given either plate points or
 * a vehicle rectangle. Plate queries look up the plate size, then referencePlateCorners wraps the
 * frame, finds the corners and normalises them; rectangle queries only clip. Each query then locks
 * its network's mutex and calls the matching classifier. Unusable points or rectangles give an
 * empty list, the unknown colour or the undecided status, whereas an unsupported frame or an
 * absent corner network throws.
 */
#include "vehicles/recognizer_brandmodel.h"

#include "api/color_list.h"
#include "image/cuda_device_scope.h"
#include "image/frame_conversion.h"
#include "image/image_on_device.h"
#include "api/global_logger.h"
#include "inference/nn_list.h"
#include "plates/plate_corner_refiner.h"
#include "vehicles/brand_model_classifier.h"
#include "vehicles/color_classifier.h"
#include "vehicles/headlights_classifier.h"
#include "vehicles/plate_size.h"

#include <algorithm>
#include <mutex>
#include <utility>

namespace ZorvanNumbers {
namespace {

constexpr const char* kEmptyPlateRect = "Emtpy input rect";
constexpr const char* kEmptyVehicleRect = "Input rect is empty";
constexpr const char* kEmptyClassifierAnswer = "Classifier returned empty results";

// Messages go out at Info level, so a log search limited to errors will not show them.
void logError(const std::string& message) { GlobalLogger::logMessage(LogLevel::Info, message); }

// The first entry of the colour list doubles as the answer for unknown, so the list must not be
// empty and that entry has to stay in front.
std::string unknownColor() { return getColorList().front(); }

constexpr std::size_t kCornerPasses = 2;

// Plate corners located afresh by the engine's corner network, two passes.
PlateCornerLocator cornerLocator(NNList& list) {
  // An empty locator is no error yet: plateCorners throws only when a caller asks for the plate to
  // be located.
  if (!list.fourPointsLoaded) return {};
  // The lambda keeps a bare pointer into the list, so the list must outlive the locator.
  NetContainer<std::string>* fourPoints = &list.fourPointsNet;
  return [fourPoints](const cv::Mat& host, const GpuImageBuffer& device, const cv::Rect& rect) {
    std::vector<cv::Point2f> corners;
    cv::Rect refined;
    locatePlateCorners(host, device, rect, *fourPoints, kCornerPasses, corners, refined);
    return corners;
  };
}

VehicleNetworks vehicleNetworks(NNList& list, const RecognizerBrandmodel::NetworkLoader& loadNetworks) {
  // Runs before cornerLocator reads fourPointsLoaded, so a corner network loaded by this call is
  // noticed.
  loadNetworks(list);
  VehicleNetworks networks;
  networks.brandModelPoints = &list.brandModelPointsNet;
  networks.brandModelCrop = &list.brandModelCropNet;
  networks.colorPoints = &list.colorPointsNet;
  networks.colorCrop = &list.colorCropNet;
  networks.headlights = &list.headlightsNet;
  networks.locateCorners = cornerLocator(list);
  return networks;
}

cv::Size frameSize(const Frame& frame) { return {frame.width, frame.height}; }

// The device the networks run on: that of the first one loaded.
int networksDevice(const VehicleNetworks& networks) {
  // One device stands for all five networks, so they are expected to share it. A container without
  // a back end is skipped, and device 0 is the answer when none has one.
  const Backend* backends[] = {networks.brandModelPoints ? networks.brandModelPoints->backend.get() : nullptr,
                               networks.brandModelCrop ? networks.brandModelCrop->backend.get() : nullptr,
                               networks.colorPoints ? networks.colorPoints->backend.get() : nullptr,
                               networks.colorCrop ? networks.colorCrop->backend.get() : nullptr,
                               networks.headlights ? networks.headlights->backend.get() : nullptr};
  for (const Backend* backend : backends)
    if (backend != nullptr) return backend->params.device;
  return 0;
}

}  // namespace

// The frame as the classifiers take it, held for one query. Members are destroyed in reverse
// order, so the device image goes while the networks' device is still selected and callerDevice,
// declared first, restores the caller's device last. Keep that order.
struct RecognizerBrandmodel::FrameImages {
  // Gives the caller's thread its device back when the operation ends: the networks' passes select theirs.
  std::unique_ptr<CudaDeviceScope> callerDevice;
  cv::Mat host;
  GpuImageBuffer device;
  std::unique_ptr<ImageOnDevice> onDevice;  // what `device` views when the frame lives on another device
};

// Works in 64 bits so that x + width cannot overflow for 32-bit input. In a frame 100 wide, x =
// -10 with width 50 becomes left 0, width 40. Less than one pixel in either direction gives an
// empty rectangle.
cv::Rect clipToFrame(std::int64_t x, std::int64_t y, std::int64_t width, std::int64_t height,
                     const cv::Size& frameSize) {
  const std::int64_t left = std::max<std::int64_t>(x, 0);
  const std::int64_t top = std::max<std::int64_t>(y, 0);
  const std::int64_t right = std::min<std::int64_t>(x + width, frameSize.width);
  const std::int64_t bottom = std::min<std::int64_t>(y + height, frameSize.height);
  if (right - left < 1 || bottom - top < 1) return {};
  return {static_cast<int>(left), static_cast<int>(top), static_cast<int>(right - left),
          static_cast<int>(bottom - top)};
}

cv::Rect plateRectInFrame(const std::vector<ZNPoint>& points, const cv::Size& frameSize) {
  if (points.empty()) return {};
  std::int64_t left = points.front().x, right = left;
  std::int64_t top = points.front().y, bottom = top;
  for (const ZNPoint& point : points) {
    left = std::min<std::int64_t>(left, point.x);
    right = std::max<std::int64_t>(right, point.x);
    top = std::min<std::int64_t>(top, point.y);
    bottom = std::max<std::int64_t>(bottom, point.y);
  }
  // The points are pixels that belong to the plate, hence the + 1: x from 10 to 19 is 10 wide, and
  // a single point gives a 1 x 1 rectangle.
  return clipToFrame(left, top, right - left + 1, bottom - top + 1, frameSize);
}

// networks is built from the engine member, not from the moved-from parameter, so engine has to be
// declared before networks in the class.
RecognizerBrandmodel::RecognizerBrandmodel(std::shared_ptr<IInferenceEngine> engine_, const NetworkLoader& loadNetworks)
    : engine(std::move(engine_)),
      networks(vehicleNetworks(networkListOf(engine.get(), "The vehicle recognizer"), loadNetworks)) {}

RecognizerBrandmodel::RecognizerBrandmodel(std::shared_ptr<IInferenceEngine> engine_, VehicleNetworks networks_)
    : engine(std::move(engine_)), networks(std::move(networks_)) {}

RecognizerBrandmodel::~RecognizerBrandmodel() = default;

// wrapFirst decides which failure shows when both the frame and the points are unusable: true lets
// wrapFrame throw first, false returns false for an empty plate rectangle without touching the
// frame. Make-and-model queries pass false, colour and headlights queries true. On success the
// corners are already brought to reference proportions.
bool RecognizerBrandmodel::referencePlateCorners(const Frame& frame, const std::vector<ZNPoint>& points,
                                                 bool locatePlate, const cv::Size& plateSize, bool wrapFirst,
                                                 FrameImages& images, std::vector<cv::Point2f>& corners) const {
  if (wrapFirst) wrapFrame(frame, images);
  const cv::Rect plateRect = plateRectInFrame(points, frameSize(frame));
  if (plateRect.empty()) {
    logError(kEmptyPlateRect);
    return false;
  }
  if (!wrapFirst) wrapFrame(frame, images);
  if (!plateCorners(images, points, locatePlate, plateRect, corners)) return false;
  corners = normalizePlateCorners(corners, plateSize);
  return true;
}

// Fills either the host or the device image. A frame that leaves both empty throws, so later steps
// can rely on one being there.
void RecognizerBrandmodel::wrapFrame(const Frame& frame, FrameImages& images) const {
  auto huawei = std::make_shared<HuaweiMat>();
  frameToMat(frame, images.host, images.device, huawei);
  if (images.host.empty() && images.device.empty())
    logAndThrow("Vehicle attributes of frames in Huawei memory are not supported");
  // The corner and crop kernels run on the networks' device and must not reach another device's memory.
  if (!images.device.empty()) {
    const int device = networksDevice(networks);
    // The networks' device is selected before the image is brought over to it. Host frames skip
    // this block and leave the thread's device selection as it is.
    images.callerDevice = std::make_unique<CudaDeviceScope>(device);
    images.onDevice = std::make_unique<ImageOnDevice>(images.device, device);
    images.device = images.onDevice->image();
  }
}

// With locatePlate the given points count only through their bounding rectangle, so their number
// does not matter, and the locator has to supply four corners. Without it the points are the
// corners themselves, in template order.
bool RecognizerBrandmodel::plateCorners(const FrameImages& images, const std::vector<ZNPoint>& points, bool locatePlate,
                                        const cv::Rect& plateRect, std::vector<cv::Point2f>& corners) const {
  if (locatePlate) {
    if (!networks.locateCorners) logAndThrow("No plate corner network to locate the plate with");
    corners = networks.locateCorners(images.host, images.device, plateRect);
    return true;
  }
  // Exactly four are required because normalizePlateCorners indexes corners 0 to 3.
  if (points.size() != 4) {
    logError(kEmptyPlateRect);
    return false;
  }
  corners.clear();
  for (const ZNPoint& point : points) corners.emplace_back(static_cast<float>(point.x), static_cast<float>(point.y));
  return true;
}

std::vector<VehicleCandidate> RecognizerBrandmodel::recognizeBrandModelOnQuadrangle(
    const Frame& frame, const std::vector<ZNPoint>& points, bool locatePlate, PlateCountry country, bool doubleLine,
    RussianNumberType plateType) {
  // Declared before the lock, so the mutex is released first and the images and the caller's
  // device follow.
  FrameImages images;
  std::vector<cv::Point2f> corners;
  const cv::Size size = plateSizeMm(country, plateType, doubleLine);
  if (!referencePlateCorners(frame, points, locatePlate, size, false, images, corners)) return {};

  NetContainer<VehicleInfo>& net = *networks.brandModelPoints;
  // Taken only after the corners are found, so the corner passes do not keep other users of this
  // network waiting. It stays held until the candidates are complete, as the back end has a single
  // device input buffer.
  std::lock_guard<std::mutex> lock(net.mutex);
  std::vector<VehicleCandidate> candidates = classifyBrandModelOnQuadrangle(images.host, images.device, net, corners);
  if (candidates.empty()) logError(kEmptyClassifierAnswer);
  return candidates;
}

std::vector<VehicleCandidate> RecognizerBrandmodel::recognizeBrandModelOnRect(const Frame& frame, const ZNRect& rect) {
  // Clipped before wrapping: a rectangle outside the frame is answered without converting the
  // frame at all.
  const cv::Rect vehicleRect = clipToFrame(rect.x, rect.y, rect.width, rect.height, frameSize(frame));
  if (vehicleRect.empty()) {
    logError(kEmptyVehicleRect);
    return {};
  }
  FrameImages images;
  wrapFrame(frame, images);

  NetContainer<VehicleInfo>& net = *networks.brandModelCrop;
  std::lock_guard<std::mutex> lock(net.mutex);
  std::vector<VehicleCandidate> candidates = classifyBrandModelOnRect(images.host, images.device, net, vehicleRect);
  if (candidates.empty()) logError(kEmptyClassifierAnswer);
  return candidates;
}

std::string RecognizerBrandmodel::recognizeColorOnQuadrangle(const Frame& frame, const std::vector<ZNPoint>& points,
                                                             bool locatePlate, PlateCountry country, bool doubleLine,
                                                             RussianNumberType plateType) {
  FrameImages images;
  std::vector<cv::Point2f> corners;
  const cv::Size size = plateSizeMm(country, plateType, doubleLine);
  if (!referencePlateCorners(frame, points, locatePlate, size, true, images, corners)) return unknownColor();

  NetContainer<std::string>& net = *networks.colorPoints;
  std::lock_guard<std::mutex> lock(net.mutex);
  return classifyColorOnQuadrangle(images.host, images.device, net, corners);
}

std::string RecognizerBrandmodel::recognizeColorOnRect(const Frame& frame, const ZNRect& rect) {
  // A grey frame has no colour to read, and the device colour crops refuse one-channel images, so
  // it is answered before any conversion.
  if (frame.color == FrameColor::GRAY) return unknownColor();
  FrameImages images;
  wrapFrame(frame, images);
  const cv::Rect vehicleRect = clipToFrame(rect.x, rect.y, rect.width, rect.height, frameSize(frame));

  NetContainer<std::string>& net = *networks.colorCrop;
  std::lock_guard<std::mutex> lock(net.mutex);
  // Tested only after wrapping, so an unsupported frame throws here even when the rectangle is
  // empty, unlike in recognizeBrandModelOnRect.
  if (vehicleRect.empty()) return unknownColor();
  return classifyColorOnRect(images.host, images.device, net, vehicleRect);
}

std::int32_t RecognizerBrandmodel::recognizeHeadlights(const Frame& frame, const std::vector<ZNPoint>& points,
                                                       bool locatePlate, PlateCountry country, bool doubleLine,
                                                       RussianNumberType plateType) {
  FrameImages images;
  std::vector<cv::Point2f> corners;
  const cv::Size size = plateSizeMm(country, plateType, doubleLine);
  // Unusable points give the same value as an undecided network answer, so the caller cannot tell
  // the two apart.
  if (!referencePlateCorners(frame, points, locatePlate, size, true, images, corners)) return kHeadlightsUndecided;

  NetContainer<std::string>& net = *networks.headlights;
  std::lock_guard<std::mutex> lock(net.mutex);
  return classifyHeadlights(images.host, images.device, net, corners);
}

}  // namespace ZorvanNumbers
