#include "lpr_engine.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "host_log.h"
#include "logger_object.h"
#include "platecore_services.h"

namespace LprZorvan {

using ZorvanNumbers::Frame;
using ZorvanNumbers::FrameColor;
using ZorvanNumbers::FrameDevice;

namespace {

const char* const kInitFunction = "LprZorvan::LprEngineZorvan::Init";
const char* const kFrameFunction = "LprZorvan::LprEngineZorvan::ProcessFrame";
const char* const kSpeedFunction = "LprZorvan::LprEngineZorvan::ResetSpeedCalculator";
constexpr std::size_t kRecentFrameCapacity = 100;

std::mutex& EngineMutex() {
  static std::mutex mutex;
  return mutex;
}

// Owns the logging bridge; takes it out of the library before deleting it at unload.
struct BridgeHolder {
  std::unique_ptr<LoggerObject> bridge;
  ~BridgeHolder() {
    if (bridge) Platecore().setLogger(nullptr);
  }
};

BridgeHolder& Bridge() {
  Platecore();  // made first, so it outlives the holder
  static BridgeHolder holder;
  return holder;
}

std::unique_ptr<PlateEngineRegistry> plateRegistry;
std::unique_ptr<VehicleEngineRegistry> vehicleRegistry;

// Four points of which no three lie on one line.
bool inGeneralPosition(const std::vector<ZorvanNumbers::ZNPoint2f>& points) {
  if (points.size() != 4) return false;
  for (std::size_t a = 0; a < 4; ++a) {
    for (std::size_t b = a + 1; b < 4; ++b) {
      for (std::size_t c = b + 1; c < 4; ++c) {
        const double abx = points[b].x - points[a].x, aby = points[b].y - points[a].y;
        const double acx = points[c].x - points[a].x, acy = points[c].y - points[a].y;
        const double cross = abx * acy - aby * acx;
        if (!std::isfinite(cross) || std::fabs(cross) < 1e-6) return false;
      }
    }
  }
  return true;
}

}  // namespace

PlateEngineRegistry* PlateRegistry() { return plateRegistry.get(); }
VehicleEngineRegistry* VehicleRegistry() { return vehicleRegistry.get(); }

LprEngineZorvan::LprEngineZorvan(ZKT8::ILogger* logger, std::shared_ptr<DetectorConfig> config)
    : logger_(logger),
      config_(std::move(config)),
      converters_(0),
      isGpu_(config_->Device() == DeviceKind::GPU),
      recentFrames_(kRecentFrameCapacity) {
  LPR_HOST_LOG(logger_, kHostProgress, "LprZorvan::LprEngineZorvan::LprEngineZorvan",
               "Initializing the engine, frames will be skipped.");
  BridgeHolder& bridge = Bridge();
  std::lock_guard<std::mutex> lock(EngineMutex());
  if (!bridge.bridge && logger_ != nullptr) {
    bridge.bridge = std::make_unique<LoggerObject>(logger_);
    Platecore().setLogger(bridge.bridge.get());
  }
  if (!plateRegistry) plateRegistry = std::make_unique<PlateEngineRegistry>();
  if (!vehicleRegistry) vehicleRegistry = std::make_unique<VehicleEngineRegistry>();
}

LprEngineZorvan::~LprEngineZorvan() {
  if (!plateDetector_) return;
  try {
    plateDetector_->finalizeAllTracks();
    plateDetector_->stop();
  } catch (const std::exception& error) {
    LPR_HOST_LOG(logger_, kHostError, "LprZorvan::LprEngineZorvan::~LprEngineZorvan",
                 std::string("Error while stopping the lpr detector: ") + error.what());
  } catch (...) {
    LPR_HOST_LOG(logger_, kHostError, "LprZorvan::LprEngineZorvan::~LprEngineZorvan",
                 "Unknown error while stopping the lpr detector");
  }
}

bool LprEngineZorvan::Init() {
  if (!backoff_.Due(RetryBackoff::Clock::now())) return false;
  const bool vehicleRecognition = config_->VehicleRecognition();
  if (!lprHandle_ && !lprEngine_) lprHandle_ = plateRegistry->Acquire(*config_);
  if (vehicleRecognition && !vehicleHandle_ && !vehicleEngine_) vehicleHandle_ = vehicleRegistry->Acquire(*config_);

  if (!lprEngine_) {
    try {
      lprEngine_ = plateRegistry->TryGetEngine(lprHandle_);
    } catch (const std::exception& error) {
      lprHandle_.reset();
      return Failed(std::string("Lpr inference engine initialization attempt has failed: ") + error.what() +
                    " Retrying.");
    } catch (...) {
      lprHandle_.reset();
      return Failed("Lpr inference engine initialization attempt has failed. Retrying.");
    }
    if (!lprEngine_) return false;
    LPR_HOST_LOG(logger_, kHostProgress, kInitFunction, "Finished initializing lpr inference engine.");
  }

  if (vehicleRecognition && !vehicleEngine_) {
    try {
      vehicleEngine_ = vehicleRegistry->TryGetEngine(vehicleHandle_);
    } catch (const std::exception& error) {
      vehicleHandle_.reset();
      return Failed(std::string("Vehicle inference engine initialization attempt has failed: ") + error.what() +
                    ". Retrying.");
    } catch (...) {
      vehicleHandle_.reset();
      return Failed("Vehicle inference engine initialization attempt has failed. Retrying.");
    }
    if (!vehicleEngine_) return false;
    LPR_HOST_LOG(logger_, kHostProgress, kInitFunction, "Finished initializing vehicle inference engine.");
  }

  try {
    if (!plateDetector_) {
      trackStates_.clear();
      const auto type = config_->Device() == DeviceKind::GPU ? ZorvanNumbers::RecognizerType::TRACKING_GPU
                                                             : ZorvanNumbers::RecognizerType::TRACKING_CPU;
      plateDetector_ = lprEngine_->CreatePlateDetector(*config_, type);
      LPR_HOST_LOG(logger_, kHostProgress, kInitFunction, "Finished initializing lpr detector.");
    }

    if (vehicleRecognition && !vehicleRecognizer_ && !config_->IsArchive()) {
      vehicleRecognizer_ = Platecore().buildVehicleRecognizer(vehicleEngine_->Engine());
      LPR_HOST_LOG(logger_, kHostProgress, kInitFunction, "Finished initializing vehicle detector.");
    }
  } catch (const std::exception& error) {
    return Failed(std::string("Recognizer initialization attempt has failed: ") + error.what() + " Retrying.");
  }
  backoff_.Succeed();
  return true;
}

bool LprEngineZorvan::Failed(const std::string& message) {
  // A failure is reported at error level once; the same failure again on a later attempt only as
  // progress, so that a broken setting does not flood the host's log.
  const bool isNew = backoff_.Fail(message, RetryBackoff::Clock::now());
  LPR_HOST_LOG(logger_, isNew ? kHostError : kHostProgress, kInitFunction, message);
  return false;
}

void LprEngineZorvan::ResetPlateDetector() {
  if (plateDetector_) plateDetector_->stop();
  plateDetector_.reset();
}

void LprEngineZorvan::ResetVehicleRecognizer() { vehicleRecognizer_.reset(); }

void LprEngineZorvan::ResetSpeedCalculator() {
  if (config_->IsArchive()) return;
  const FrameSize size = config_->GetFrameSize();
  std::vector<ZorvanNumbers::ZNPoint2f> points;
  for (const Point& point : config_->CalibrationArea())
    points.push_back(ZorvanNumbers::ZNPoint2f{static_cast<float>(point.x * size.width),
                                              static_cast<float>(point.y * size.height)});
  std::sort(points.begin(), points.end(), [](const auto& a, const auto& b) { return a.y < b.y; });
  if (!config_->IsSpeedConfigValid()) {
    speedCalculator_.reset();
    return;
  }
  if (!inGeneralPosition(points)) {
    // Without a proper area no speed can be measured; the frames go on without it.
    speedCalculator_.reset();
    LPR_HOST_LOG(logger_, kHostError, kSpeedFunction,
                 "Speed calibration area must be four points, no three on a line; speed is not calculated.");
    return;
  }
  if (points[0].x > points[1].x) std::swap(points[0], points[1]);
  if (points[3].x > points[2].x) std::swap(points[3], points[2]);
  speedCalculator_ = std::make_unique<ZorvanNumbers::VehicleVelocity>();
  speedCalculator_->InitWithRect(points, config_->CalibrationWidth(), config_->CalibrationHeight(), size.width,
                                 size.height);
}

bool LprEngineZorvan::wantsVehicleImages() const {
  return config_->VehicleRecognition() && !config_->IsArchive();
}

std::vector<TrackRecord> LprEngineZorvan::ProcessFrame(ZKT8::MFF::IPlanarBuffer& buffer) {
  const std::uint64_t label = buffer.GetTimestamp();
  const auto width = static_cast<std::int32_t>(buffer.GetWidth());
  const auto height = static_cast<std::int32_t>(buffer.GetHeight());
  if (buffer.GetPlane0() == nullptr || buffer.GetStride0() < buffer.GetWidth()) {
    LPR_HOST_LOG(logger_, kHostError, kFrameFunction,
                 "Invalid planar frame: stride " + std::to_string(buffer.GetStride0()) + " for width " +
                     std::to_string(buffer.GetWidth()) + "; frame skipped");
    return {};
  }
  if (!wantsVehicleImages()) {
    const Frame frame(buffer.GetPlane0(), width, height, buffer.GetStride0(), FrameDevice::CPU, FrameColor::GRAY,
                      label);
    return ProcessTracks(frame);
  }
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(height) * static_cast<std::size_t>(width) * 3);
  converters_.Convert(buffer, pixels);
  auto image = std::make_unique<CpuBuffer>(std::move(pixels), width, height, 3);
  const Frame frame = FrameOf(*image, label);
  recentFrames_.Append(label, std::move(image));
  return ProcessTracks(frame);
}

std::vector<TrackRecord> LprEngineZorvan::ProcessFrame(ZKT8::MFF::ICompositeBuffer2& buffer) {
  const std::uint64_t label = buffer.GetTimestamp();
  const auto width = static_cast<std::int32_t>(buffer.GetWidth());
  const auto height = static_cast<std::int32_t>(buffer.GetHeight());
  if (buffer.GetData() == nullptr || buffer.GetPitch() < buffer.GetWidth()) {
    LPR_HOST_LOG(logger_, kHostError, kFrameFunction,
                 "Invalid composite frame: pitch " + std::to_string(buffer.GetPitch()) + " for width " +
                     std::to_string(buffer.GetWidth()) + "; frame skipped");
    return {};
  }
  const auto pitch = static_cast<std::int32_t>(buffer.GetPitch());
  if (!wantsVehicleImages()) {
    const Frame frame(buffer.GetData(), width, height, buffer.GetPitch(), FrameDevice::GPU, FrameColor::GRAY, label);
    return ProcessTracks(frame);
  }
  auto image = std::make_unique<GpuBuffer>(width, height);
  ConvertNv12ToBgr(width, height, pitch, buffer.GetData(), image.get());
  const Frame frame = FrameOf(*image, label);
  recentFrames_.Append(buffer.GetTimestamp(), std::move(image));
  return ProcessTracks(frame);
}

}  // namespace LprZorvan
