/*
 * Joins the host's detector interfaces to one plate engine. Frames enter through Receive, which
 * applies pending changes from config_, runs engine_ and hands its records to ReportTargets.
 * EnsureEngine and FlushTracks belong to that path and rely on Receive holding mutex_. The host's
 * logger, advisor and target list factory are kept as plain pointers and are not freed here.
 */
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include <json/json.h>

#include "ZktFramework/detector_event_factory.h"
#include "ZktFramework/polyline_collection.h"
#include "detector_config.h"
#include "lpr_engine.h"
#include "track_records.h"
#include "track_report_registry.h"
#include "zkt8/detector.h"
#include "zkt8/logger.h"
#include "zkt8/targets.h"

namespace LprZorvan {

// The smallest frame the plate recognizer on a device takes; smaller frames are refused.
FrameSize SmallestFrame(DeviceKind device);

// One host detector: takes camera frames, drives its engine and raises plate events and target lists.
class LprDetector : public ZKT8::Analytics::IDetector,
                    public ZKT8::Analytics::IMediaReceiver,
                    public ZKT8::Analytics::IVisualSyncAdjuster,
                    public ZKT8::Analytics::IAdvisingDetector {
 public:
  LprDetector(ZKT8::Analytics::IDetectorEventSink* sink, ZKT8::ILogger* logger, const std::string& pluginDirectory,
              ZKT8::Analytics::ITargetEnumeratorFactory* targetListFactory, DetectorMode mode);
  ~LprDetector() override;
  // eventFactory_ was given this object's address, so a copy would raise events in the name of the
  // first detector.
  LprDetector(const LprDetector&) = delete;
  LprDetector& operator=(const LprDetector&) = delete;

  const void* QueryContract(const char* contractName) const override;
  void* QueryContract(const char* contractName) override;
  void Destroy() override;

  static std::string GetGroupName() { return "LprDetector"; }

  void SetAdvisor(ZKT8::Analytics::IDetectorAdvisor* advisor) override;
  // Gives the frame back whatever the outcome, so the caller must not use it afterwards. Ok also
  // covers frames skipped by the interval or while the engine is being built; ProcessingFailed
  // means an exception or a failed build.
  std::int32_t Receive(ZKT8::MFF::IMediaFrame* frame) override;

  std::int32_t SetValue(const char* name, const char* value) override;
  std::int32_t SetValue(const char* name, double value) override;
  std::int32_t SetValue(const char* name, std::int32_t value) override;
  std::int32_t SetValue(const char* name, bool value) override;
  std::int32_t SetRectangles(const char* name, ZKT8::IRectangleEnumerator* rectangles) override;
  std::int32_t SetMask(const char* name, ZKT8::IContract* mask) override;
  std::int32_t SetPolylines(const char* name, ZKT8::IPolylineEnumerator* polylines) override;

  // Merges the host's polylines into the collection by id; answers the collection as an enumerator.
  ZKT8::IPolylineEnumerator* ReadPolylines(ZKT8::CollectionUtils::PolylineCollection& collection,
                                           ZKT8::IPolylineEnumerator* polylines);

  // Raises the plate events of the records, then one target list at `time`.
  void ReportTargets(const std::vector<TrackRecord>& records, std::uint64_t time);
  void AddTarget(ZKT8::Analytics::ITargetEnumerator* list, std::int32_t trackId, const TargetInfo& target);
  void RaiseEvent(const PlateReport& report, std::int32_t trackId);
  // The "plateRecognized" payload.
  Json::Value BuildPayload(const PlateReport& report, std::int32_t direction) const;

  // For inspection.
  const DetectorConfig& Config() const { return *config_; }
  // Null before the first build; the pointer is good only until a rebuild replaces the engine.
  const LprEngineZorvan* Engine() const { return engine_.get(); }
  const TrackReportRegistry& Registry() const { return trackRegistry_; }
  std::uint64_t LastProcessedTime() const { return lastProcessedTime_.load(); }
  ZKT8::Analytics::IDetectorAdvisor* Advisor() const { return advisor_; }

 private:
  // True when the engine is ready for a frame; may replace engine_.
  bool EnsureEngine(std::uint64_t time);
  void FlushTracks(std::uint64_t time);

  // The engine's destructor may still log through it, so the logger must outlive the detector.
  ZKT8::ILogger* logger_;
  ZKT8::Framework::CDetectorEventFactory eventFactory_;
  std::unique_ptr<Json::StreamWriter> jsonWriter_;
  // Set only while the advisor accepts a preferred format.
  ZKT8::Analytics::IDetectorAdvisor* advisor_ = nullptr;
  ZKT8::Analytics::ITargetEnumeratorFactory* targetListFactory_;
  std::unordered_map<std::string, ZKT8::CollectionUtils::PolylineCollection> polylineParameters_;
  // Guards engine_ and the config changes applied between frames.
  std::mutex mutex_;
  std::shared_ptr<DetectorConfig> config_;
  // Shares config_ and is destroyed before it, being declared later.
  std::unique_ptr<LprEngineZorvan> engine_;
  std::array<std::string, 5> countrySlots_;
  std::mutex settingsMutex_;  // country slots and polyline collections; taken before mutex_
  // Atomic because Receive compares it before taking mutex_; frames refused for their size leave
  // it alone.
  std::atomic<std::uint64_t> lastProcessedTime_{0};
  // Receive swaps in true and logs only if the former value was false.
  std::atomic<bool> smallFrameLogged_{false};
  TrackReportRegistry trackRegistry_;
};

}  // namespace LprZorvan
