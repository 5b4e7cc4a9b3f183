#include "host_run.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "detector_advisor.h"
#include "event_sink.h"
#include "event_writer.h"
#include "host_error.h"
#include "host_logger.h"
#include "host_polyline.h"
#include "host_services.h"
#include "planar_frame.h"
#include "plugin_library.h"
#include "target_list.h"
#include "video_source.h"
#include "zkt8/zkt8.h"

namespace ZorvanHost {

namespace {

// How often the host reports its progress, in frames.
constexpr int64_t kProgressInterval = 100;

uint64_t NowMilliseconds() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count());
}

std::string PluginDirectory(const HostOptions& options) {
  if (!options.pluginDirectory.empty()) {
    return options.pluginDirectory;
  }
  return std::filesystem::absolute(options.pluginPath).parent_path().string();
}

// Calls FinalizeModule when the run ends.
class ModuleScope {
 public:
  explicit ModuleScope(ZKT8::FinalizeModuleFunction finalize) : finalize_(finalize) {}
  ~ModuleScope() { finalize_(); }
  ModuleScope(const ModuleScope&) = delete;
  ModuleScope& operator=(const ModuleScope&) = delete;

 private:
  ZKT8::FinalizeModuleFunction finalize_;
};

// Destroys the detector when the run ends, unless it was destroyed before.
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

// Hands one frame to the detector and checks that it was released once.
void DeliverFrame(ZKT8::Analytics::IMediaReceiver& receiver, EventWriter& writer, HostLogger& logger,
                  const cv::Mat& image, uint64_t timestamp, int64_t& delivered, int64_t& refused,
                  std::vector<std::unique_ptr<PlanarFrame>>& unreleasedFrames) {
  auto frame = std::make_unique<PlanarFrame>(image, timestamp);
  writer.SetCurrentFrame(delivered);
  const int32_t code = receiver.Receive(frame.get());
  writer.SetCurrentFrame(-1);
  if (code != ZKT8::Ok) {
    ++refused;
    logger.Warning("host: frame " + std::to_string(delivered) + " (time " + std::to_string(timestamp) +
                   ") answered with code " + std::to_string(code));
  }
  const int releases = frame->ReleaseCount();
  if (releases != 1) {
    logger.Error("host: frame " + std::to_string(delivered) + " was released " + std::to_string(releases) +
                 " times instead of once");
    if (releases == 0) {
      unreleasedFrames.push_back(std::move(frame));
    }
  }
  ++delivered;
  if (delivered % kProgressInterval == 0) {
    logger.Info("host: " + std::to_string(delivered) + " frames delivered");
  }
}

}  // namespace

int RunHost(const HostOptions& options, std::ostream& events, HostLogger& logger) {
  auto video = std::make_unique<VideoSource>(options.videoPath,
                                             options.startTime ? *options.startTime : NowMilliseconds());

  EventWriter writer(events);
  EventSink sink(writer, logger);
  TargetListFactory targetLists;
  HostServices services(&logger, &targetLists);
  DetectorAdvisor advisor(logger);
  std::vector<std::unique_ptr<PolylineSet>> polylineSets;
  std::vector<std::unique_ptr<PlanarFrame>> unreleasedFrames;

  PluginLibrary library(options.pluginPath);
  const std::string pluginDirectory = PluginDirectory(options);
  const int32_t initialized = library.InitializeModule()(&services, pluginDirectory.c_str());
  if (initialized != ZKT8::Ok) {
    throw HostError("InitializeModule answered " + std::to_string(initialized));
  }
  ModuleScope moduleScope(library.FinalizeModule());

  auto* module = ZKT8::QueryContractAs<ZKT8::Analytics::IModule>(library.GetModule()());
  if (module == nullptr) {
    throw HostError("the plug-in offers no detector module");
  }
  ZKT8::Analytics::IDetector* detector = module->CreateDetector(options.detectorType.c_str(), &sink, nullptr);
  if (detector == nullptr) {
    throw HostError("the plug-in made no detector of type '" + options.detectorType + "'");
  }
  DetectorScope detectorScope(detector);
  auto* receiver = ZKT8::QueryContractAs<ZKT8::Analytics::IMediaReceiver>(detector);
  if (receiver == nullptr) {
    throw HostError("the detector takes no frames");
  }
  if (auto* advising = ZKT8::QueryContractAs<ZKT8::Analytics::IAdvisingDetector>(detector)) {
    advising->SetAdvisor(&advisor);
  }
  ApplySettings(options, detector, polylineSets);
  logger.Progress("host: detector " + options.detectorType + " created; plug-in directory " + pluginDirectory);

  int64_t delivered = 0;
  int64_t refused = 0;
  cv::Mat image;
  uint64_t timestamp = 0;
  for (int64_t repetition = 1;; ++repetition) {
    while ((!options.maxFrames || delivered < *options.maxFrames) && video->Next(image, timestamp)) {
      DeliverFrame(*receiver, writer, logger, image, timestamp, delivered, refused, unreleasedFrames);
    }
    if (repetition >= options.repeat || (options.maxFrames && delivered >= *options.maxFrames)) break;
    // The video again, its first frame one frame interval after the last one delivered.
    const double fps = video->FramesPerSecond() > 0.0 ? video->FramesPerSecond() : 25.0;
    video = std::make_unique<VideoSource>(options.videoPath, timestamp + static_cast<uint64_t>(1000.0 / fps));
  }

  detectorScope.Destroy();
  logger.Progress("host: detector destroyed after " + std::to_string(delivered) + " frames (" +
                  std::to_string(refused) + " answered with an error); " + std::to_string(writer.LinesWritten()) +
                  " events written");
  return refused > 0 ? ExitFramesRefused : ExitDone;
}

}  // namespace ZorvanHost
