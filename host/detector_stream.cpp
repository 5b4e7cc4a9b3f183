#include "detector_stream.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "detector_advisor.h"
#include "device_frame.h"
#include "event_sink.h"
#include "event_writer.h"
#include "host_error.h"
#include "host_logger.h"
#include "host_plugin.h"
#include "host_polyline.h"
#include "planar_frame.h"
#include "video_source.h"
#include "zkt8/zkt8.h"

namespace ZorvanHost {

namespace {

// How often the host reports its progress, in frames.
constexpr int64_t kProgressInterval = 100;

// Destroys the detector when the stream ends, unless it was destroyed before.
class DetectorScope {
 public:
  explicit DetectorScope(ZKT8::Analytics::IDetector* detector) : detector_(detector) {}
  ~DetectorScope() { Destroy(); }
  DetectorScope(const DetectorScope&) = delete;
  DetectorScope& operator=(const DetectorScope&) = delete;

  void Destroy() {
    if (detector_ != nullptr) {
      std::exchange(detector_, nullptr)->Destroy();
    }
  }

 private:
  ZKT8::Analytics::IDetector* detector_;
};

std::string RefusedSetting(const std::string& what, int32_t code) {
  return "the detector refused " + what + " with code " + std::to_string(code) +
         " (5 not supported, 6 bad value, 10 invalid argument)";
}

void ApplySettings(const HostOptions& options, ZKT8::Analytics::IDetector* detector,
                   std::vector<std::unique_ptr<PolylineSet>>& polylineSets) {
  if (options.settings.empty() && options.polylines.empty()) {
    return;
  }
  auto* adjuster = ZKT8::QueryContractAs<ZKT8::Analytics::IVisualSyncAdjuster>(detector);
  if (adjuster == nullptr) {
    throw HostError("the detector takes no settings");
  }
  for (const DetectorSetting& setting : options.settings) {
    const int32_t code = ApplyDetectorSetting(*adjuster, setting);
    if (code != ZKT8::Ok) {
      throw HostError(RefusedSetting("the setting " + setting.name + "=" + setting.text, code));
    }
  }
  // One set per name, its polylines in command-line order with the ids "1", "2", ...
  std::vector<std::string> names;
  for (const PolylineArgument& polyline : options.polylines) {
    if (std::find(names.begin(), names.end(), polyline.name) == names.end()) {
      names.push_back(polyline.name);
    }
  }
  for (const std::string& name : names) {
    auto set = std::make_unique<PolylineSet>();
    for (const PolylineArgument& polyline : options.polylines) {
      if (polyline.name == name) {
        set->Add(std::make_unique<HostPolyline>(std::to_string(set->Size() + 1), polyline.points));
      }
    }
    const int32_t code = adjuster->SetPolylines(name.c_str(), set.get());
    if (code != ZKT8::Ok) {
      throw HostError(RefusedSetting("the polylines of " + name, code));
    }
    polylineSets.push_back(std::move(set));
  }
}

}  // namespace

StreamResult StreamVideo(HostPlugin& plugin, VideoSource& video, const HostOptions& options, std::ostream& events,
                         HostLogger& logger, const FrameObserver& observer) {
  EventWriter writer(events);
  EventSink sink(writer, logger);
  DetectorAdvisor advisor(logger);
  std::vector<std::unique_ptr<PolylineSet>> polylineSets;
  std::vector<std::unique_ptr<PlanarFrame>> unreleasedFrames;
  std::vector<std::unique_ptr<DeviceFrame>> unreleasedDeviceFrames;

  ZKT8::Analytics::IDetector* detector = plugin.Module().CreateDetector(options.detectorType.c_str(), &sink, nullptr);
  if (detector == nullptr) {
    throw HostError("the plug-in made no detector of type '" + options.detectorType + "'");
  }
  DetectorScope detectorScope(detector);
  auto* receiver = ZKT8::QueryContractAs<ZKT8::Analytics::IMediaReceiver>(detector);
  if (receiver == nullptr) {
    throw HostError("the detector takes no frames");
  }
  ApplySettings(options, detector, polylineSets);
  // After the settings: the preferred format follows the detector's mode.
  if (auto* advising = ZKT8::QueryContractAs<ZKT8::Analytics::IAdvisingDetector>(detector)) {
    advising->SetAdvisor(&advisor);
  }
  logger.Progress("host: detector " + options.detectorType + " created; plug-in directory " + plugin.Directory());

  StreamResult result;
  int64_t& delivered = result.delivered;
  VideoSource* source = &video;
  std::unique_ptr<VideoSource> again;
  const auto streamStart = std::chrono::steady_clock::now();
  // One frame's memory for the whole stream, decoded into again once the detector released it.
  auto frame = std::make_unique<PlanarFrame>();
  std::unique_ptr<DeviceFrame> deviceFrame;
  uint64_t timestamp = 0;
  for (int64_t repetition = 1;; ++repetition) {
    while ((!options.maxFrames || delivered < *options.maxFrames) && source->Next(*frame)) {
      timestamp = frame->GetTimestamp();
      if (options.frameRate > 0) {
        std::this_thread::sleep_until(streamStart + delivered * std::chrono::microseconds(1000000 / options.frameRate));
      }
      const auto started = std::chrono::steady_clock::now();
      if (!advisor.DeviceFrames()) {
        deviceFrame.reset();
      } else if (deviceFrame) {
        deviceFrame->Refill(*frame);
      } else {
        deviceFrame = std::make_unique<DeviceFrame>(*frame);
      }
      writer.SetCurrentFrame(delivered);
      const int32_t code = deviceFrame ? receiver->Receive(deviceFrame.get()) : receiver->Receive(frame.get());
      writer.SetCurrentFrame(-1);
      if (observer) {
        observer(delivered, std::chrono::steady_clock::now() - started);
      }
      if (code != ZKT8::Ok) {
        ++result.refused;
        logger.Warning("host: frame " + std::to_string(delivered) + " (time " + std::to_string(timestamp) +
                       ") answered with code " + std::to_string(code));
      }
      const int releases = deviceFrame ? deviceFrame->ReleaseCount() : frame->ReleaseCount();
      if (releases != 1) {
        logger.Error("host: frame " + std::to_string(delivered) + " was released " + std::to_string(releases) +
                     " times instead of once");
        if (releases == 0) {
          // The detector may still read it.
          if (deviceFrame) {
            unreleasedDeviceFrames.push_back(std::exchange(deviceFrame, nullptr));
          } else {
            unreleasedFrames.push_back(std::exchange(frame, std::make_unique<PlanarFrame>()));
          }
        }
      }
      ++delivered;
      if (delivered % kProgressInterval == 0) {
        logger.Info("host: " + std::to_string(delivered) + " frames delivered");
      }
    }

    if (repetition >= options.repeat || (options.maxFrames && delivered >= *options.maxFrames)) break;
    // The video again, its first frame one frame interval after the last one delivered.
    const double fps = source->FramesPerSecond() > 0.0 ? source->FramesPerSecond() : 25.0;
    again = std::make_unique<VideoSource>(options.videoPath, timestamp + static_cast<uint64_t>(1000.0 / fps));
    source = again.get();
  }

  detectorScope.Destroy();
  result.events = writer.LinesWritten();
  logger.Progress("host: detector destroyed after " + std::to_string(delivered) + " frames (" +
                  std::to_string(result.refused) + " answered with an error); " + std::to_string(result.events) +
                  " events written");
  return result;
}

}  // namespace ZorvanHost
