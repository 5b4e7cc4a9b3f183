/*
 * Takes host frames, keeps the engine in step with the settings and sends the engine's track
 * records out as events and target lists. Receive drops frames that come too soon and checks their
 * size; then, under mutex_, EnsureEngine carries out pending rebuilds and resets before the engine
 * sees the frame. FlushTracks reports what a recogniser still holds before it is replaced. The
 * engine's build is polled with each frame that gets this far, so a frame that comes before the
 * engine is ready yields no records and still answers Ok, unless the build failed.
 */
#include "lpr_detector.h"

#include <boost/filesystem/path.hpp>

#include <limits>

#include "ZktFramework/json_writer.h"
#include "ZktFramework/release_handle.h"
#include "host_log.h"
#include "optrix/envar.h"
#include "zkt8/contract.h"

namespace LprZorvan {

using namespace ZKT8;

namespace {
const char* const kReceiveFunction = "LprZorvan::LprDetector::Receive";
}

// No engine is made here: engine_ stays null until a frame reaches EnsureEngine and the config
// asks for a rebuild.
LprDetector::LprDetector(Analytics::IDetectorEventSink* sink, ILogger* logger, const std::string& pluginDirectory,
                         Analytics::ITargetEnumeratorFactory* targetListFactory, DetectorMode mode)
    : logger_(logger),
      eventFactory_(static_cast<Analytics::IDetector*>(this), sink, logger, GetGroupName()),
      jsonWriter_(Framework::CreateJsonWriter()),
      targetListFactory_(targetListFactory),
      config_(std::make_shared<DetectorConfig>(mode)) {
  config_->SetGpuCacheDir(ZktOptrix::CEnvar::GpuCacheDir());
  // A plug-in directory "plugins" gives "plugins/ZorvanSdk/ZorvanNetworks".
  const boost::filesystem::path networks = boost::filesystem::path(pluginDirectory) / "ZorvanSdk" / "ZorvanNetworks";
  config_->SetNetworksDir(networks.string());
}

LprDetector::~LprDetector() = default;

const void* LprDetector::QueryContract(const char* contractName) const {
  // The const_cast selects the other overload; without it this function would call itself without
  // end.
  return const_cast<LprDetector*>(this)->QueryContract(contractName);
}

// The caller gets a bare void pointer, and with several base classes each interface can sit at its
// own address. Each name must therefore be answered with a cast to exactly the interface it stands
// for, or to one derived from it.
void* LprDetector::QueryContract(const char* contractName) {
  if (IsContractName<IContract>(contractName) || IsContractName<IDestroyable>(contractName) ||
      IsContractName<Analytics::IDetector>(contractName))
    return static_cast<Analytics::IDetector*>(this);
  if (IsContractName<Analytics::IMediaReceiver>(contractName)) return static_cast<Analytics::IMediaReceiver*>(this);
  if (IsContractName<ISyncAdjuster>(contractName) || IsContractName<Analytics::IVisualSyncAdjuster>(contractName))
    return static_cast<Analytics::IVisualSyncAdjuster*>(this);
  if (IsContractName<Analytics::IAdvisingDetector>(contractName))
    return static_cast<Analytics::IAdvisingDetector*>(this);
  return nullptr;
}

// Valid only for a detector made with new, as Module::CreateDetector does; no member may be
// touched afterwards.
void LprDetector::Destroy() { delete this; }

void LprDetector::SetAdvisor(Analytics::IDetectorAdvisor* advisor) {
  // Null, or an advisor that takes no format wishes, detaches the current one.
  if (advisor == nullptr || (advisor->GetCapabilities() & Analytics::AdvisorCapabilityPreferredFormat) == 0) {
    advisor_ = nullptr;
    return;
  }
  advisor_ = advisor;
  Analytics::BufferFormatRequest request{};
  // This is a wish only: Receive takes composite and planar frames on either device.
  request.format =
      config_->Device() == DeviceKind::GPU ? Analytics::BufferFormatCompositeDevice : Analytics::BufferFormatPlanarHost;
  advisor_->SetPreferredFormat(&request);
}

std::int32_t LprDetector::Receive(MFF::IMediaFrame* frame) {
  if (frame == nullptr) return InvalidArgument;
  // Given back to the host once, however the call ends.
  const Framework::MultimediaBufferPtr held(frame);
  const std::uint64_t time = frame->GetTimestamp();
  // With an interval of 100 and the last frame at 1000, a frame at 1099 is dropped and one at 1100
  // goes on. The difference is unsigned, so a timestamp before the last one wraps to a huge value
  // and goes on too.
  if (time - lastProcessedTime_.load() < static_cast<std::uint64_t>(config_->MinInterval())) return Ok;
  try {
    auto* composite = QueryContractAs<MFF::ICompositeBuffer2>(frame);
    // A frame that offers both forms is read as composite.
    auto* planar = composite ? nullptr : QueryContractAs<MFF::IPlanarBuffer>(frame);
    if (composite == nullptr && planar == nullptr) return InvalidArgument;
    const std::uint32_t width = composite ? composite->GetWidth() : planar->GetWidth();
    const std::uint32_t height = composite ? composite->GetHeight() : planar->GetHeight();
    // Sizes beyond the library's ints are as unusable as 0; the frame size must not reach the config.
    constexpr std::uint32_t kLargest = std::numeric_limits<std::int32_t>::max();
    if (width == 0 || height == 0 || width > kLargest || height > kLargest) {
      LPR_HOST_LOG(logger_, kHostError, kReceiveFunction,
                   "Invalid frame. Width " + std::to_string(width) + ", height " + std::to_string(height));
      return InvalidArgument;
    }
    bool buildFailed = false;
    {
      // Held until the records are reported, so frames pass through the engine and out to the host
      // one at a time.
      std::lock_guard<std::mutex> lock(mutex_);
      const FrameSize smallest = SmallestFrame(config_->Device());
      if (width < static_cast<std::uint32_t>(smallest.width) || height < static_cast<std::uint32_t>(smallest.height)) {
        // Said once: a source of tiny frames sends nothing else.
        if (!smallFrameLogged_.exchange(true))
          LPR_HOST_LOG(logger_, kHostError, kReceiveFunction,
                       "Frame of " + std::to_string(width) + "x" + std::to_string(height) + " is smaller than " +
                           std::to_string(smallest.width) + "x" + std::to_string(smallest.height) +
                           ", the smallest the " + DeviceNames().at(config_->Device()) +
                           " plate recognizer takes; such frames are refused");
        return InvalidArgument;
      }
      // Must come before EnsureEngine, so that an engine built for this frame finds its size in
      // the config.
      config_->SetFrameSize(static_cast<std::int32_t>(width), static_cast<std::int32_t>(height));
      if (EnsureEngine(time)) {
        const std::vector<TrackRecord> records =
            composite ? engine_->ProcessFrame(*composite) : engine_->ProcessFrame(*planar);
        ReportTargets(records, time);
      } else {
        // Tells a build that failed from one still running; the latter just skips the frame.
        buildFailed = engine_->BuildFailed();
      }
    }
    // Refused frames and frames that threw do not get here, so they do not hold back the next one.
    lastProcessedTime_.store(time);
    // The engine logged the failure once; every frame it cannot process tells the host so.
    return buildFailed ? ProcessingFailed : Ok;
  } catch (const std::exception& error) {
    LPR_HOST_LOG(logger_, kHostError, kReceiveFunction, std::string("Error during ProcessFrame: ") + error.what());
  } catch (...) {
    LPR_HOST_LOG(logger_, kHostError, kReceiveFunction, "Unknown error during receive");
  }
  return ProcessingFailed;
}

// 163 / 2.5 is 65.2 and covers the 65 needed, while 162 / 2.5 is 64.8 and falls short. On the CPU
// 5 / 5 leaves one pixel.
FrameSize SmallestFrame(DeviceKind device) {
  // On the CPU the motion search works on a fifth of the frame; on the GPU the plate detector reads the frame
  // at 1/2.5 of its size and needs 65 x 65.
  return device == DeviceKind::GPU ? FrameSize{163, 163} : FrameSize{5, 5};
}

// Call with mutex_ held. Each request is cleared only after its work is done, so a step that
// throws is tried again with the next frame. The rebuild comes first because the later resets act
// on the engine it makes.
bool LprDetector::EnsureEngine(std::uint64_t time) {
  bool speedPending = config_->ResetSpeedCalculator();
  if (config_->RebuildEngine()) {
    FlushTracks(time);
    // Built before the old engine is let go: if the constructor throws, engine_ still holds the
    // old one.
    auto engine = std::make_unique<LprEngineZorvan>(logger_, config_);
    engine_ = std::move(engine);
    config_->ClearRebuildEngine();
    // A new engine measures speed whenever the speed settings allow it.
    speedPending = speedPending || config_->IsSpeedConfigValid();
  }
  if (config_->ResetPlateDetector()) {
    FlushTracks(time);
    engine_->ResetPlateDetector();
    config_->ClearResetPlateDetector();
  }
  if (config_->ResetVehicleRecognizer()) {
    FlushTracks(time);
    engine_->ResetVehicleRecognizer();
    config_->ClearResetVehicleRecognizer();
  }
  // Comes last, so the calculator is reset on the engine that will take the frame.
  if (speedPending) {
    FlushTracks(time);
    engine_->ResetSpeedCalculator();
    config_->ClearResetSpeedCalculator();
  }
  return engine_->Init();
}

void LprDetector::FlushTracks(std::uint64_t time) {
  // Without an engine, or with one that is not ready, there is nothing to report. The records go
  // out under the current frame's time.
  if (engine_ && engine_->Init()) ReportTargets(engine_->FinalizeTracks(), time);
}

}  // namespace LprZorvan
