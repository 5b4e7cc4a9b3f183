/*
 * Adapts the public interface to VideoSpeed: arguments are converted to OpenCV types, the call is
 * forwarded to impl, and the results are converted back. Calibration lives in impl, so Init or
 * InitWithRect must succeed before the other calls give useful results.
 */
#include "api/vehicle_velocity.h"

#include <cstring>

#include <opencv2/core.hpp>

#include "image/frame_conversion.h"
#include "api/geometry_conversions.h"
#include "image/gpu_image_buffer.h"
#include "api/pixel_cast.h"
#include "speed/video_speed.h"

namespace ZorvanNumbers {

VehicleVelocity::VehicleVelocity() : impl(std::make_unique<VideoSpeed>()) {}

// Defined here, where VideoSpeed is a complete type, as deleting it through a unique_ptr requires.
VehicleVelocity::~VehicleVelocity() = default;

void VehicleVelocity::Init(CameraIntrinsicParams intrinsic, CameraExtrinsicParams extrinsic) {
  impl->Init(intrinsic, extrinsic);
}

void VehicleVelocity::InitWithRect(const std::vector<ZNPoint2f>& imageCorners, float width, float length,
                                   int imageWidth, int imageHeight) {
  impl->InitWithRect(toCvPoints2f(imageCorners), width, length, imageWidth, imageHeight);
}

double VehicleVelocity::CalculateSpeed(ZNRect previous, ZNRect current, int64_t elapsed) {
  return impl->CalculateSpeed(toCvRect(previous), toCvRect(current), elapsed);
}

bool VehicleVelocity::IsOncomingTraffic(ZNRect previous, ZNRect current) {
  return impl->IsOncomingTraffic(toCvRect(previous), toCvRect(current));
}

void VehicleVelocity::BackProjectionOfImagePoint(ZNPoint imagePoint, double planeY, ZNPoint& roadPoint) {
  // VideoSpeed leaves its output alone when it refuses the call, so these zeros are what the
  // caller then receives.
  cv::Point3d road(0.0, 0.0, 0.0);
  impl->BackProjectionOfImagePoint(toCvPoint(imagePoint), planeY, road);
  roadPoint.x = truncateToInt(road.x);
  // The road point is flat: its y carries the depth z, and fractions are dropped, so a depth of
  // 12.7 becomes 12.
  roadPoint.y = truncateToInt(road.z);
}

void VehicleVelocity::RenderPointToImage(double x, double y, double z, ZNPoint& imagePoint) {
  // Starts at zero for the same reason as in BackProjectionOfImagePoint.
  cv::Point image(0, 0);
  impl->RenderPointToImage(x, y, z, image);
  imagePoint = toZNPoint(image);
}

std::vector<ZNPoint2f> VehicleVelocity::cameraToWorld(const std::vector<ZNPoint2f>& points) const {
  return toZNPoints2f(impl->cameraToWorld(toCvPoints2f(points)));
}

std::vector<ZNPoint2f> VehicleVelocity::worldToCamera(const std::vector<ZNPoint2f>& points) const {
  return toZNPoints2f(impl->worldToCamera(toCvPoints2f(points)));
}

Frame VehicleVelocity::projectGridOnImage(Frame frame) {
  cv::Mat cpuImage;
  // A Huawei frame has no host view to draw on.
  if (frame.device != FrameDevice::HUAWEI) {
    GpuImageBuffer gpuImage;
    std::shared_ptr<HuaweiMat> huaweiImage;
    frameToMat(frame, cpuImage, gpuImage, huaweiImage);
  }
  const cv::Mat result = impl->projectGridOnImage(cpuImage);

  const size_t bytes = result.total() * result.elemSize();
  // The result's own pixels are released on return, so the Frame is given a heap copy. An empty
  // result still gets a non-null array of zero length.
  unsigned char* data = new unsigned char[bytes];
  if (bytes > 0) {
    const cv::Mat packed = result.isContinuous() ? result : result.clone();
    std::memcpy(data, packed.data, bytes);
  }
  return Frame(data, result.cols, result.rows, result.step[0], FrameDevice::CPU,
               result.channels() == 1 ? FrameColor::GRAY : FrameColor::BGR, 0);
}

}  // namespace ZorvanNumbers
