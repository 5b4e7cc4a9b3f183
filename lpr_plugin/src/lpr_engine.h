#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "api/detector.h"
#include "api/frame.h"
#include "api/track_result.h"
#include "api/unfinalized_track.h"
#include "api/vehicle_recognizer.h"
#include "api/vehicle_velocity.h"
#include "detector_config.h"
#include "engine_registry.h"
#include "frame_buffers.h"
#include "retry_backoff.h"
#include "track_records.h"
#include "zkt8/logger.h"
#include "zkt8/media_frame.h"

namespace LprZorvan {

using PlateEngineRegistry = EngineRegistry<InferenceEngineWrapper>;
using VehicleEngineRegistry = EngineRegistry<VehicleRecognizerInferenceEngineWrapper>;

// The process-wide registries; null until the first engine is made.
PlateEngineRegistry* PlateRegistry();
VehicleEngineRegistry* VehicleRegistry();

// One detector's bridge to the library: inference engines, plate and vehicle recognisers, speed
// calculator and the report state of its tracks. Used under the detector's lock only.
class LprEngineZorvan {
 public:
  LprEngineZorvan(ZKT8::ILogger* logger, std::shared_ptr<DetectorConfig> config);
  ~LprEngineZorvan();
  LprEngineZorvan(const LprEngineZorvan&) = delete;
  LprEngineZorvan& operator=(const LprEngineZorvan&) = delete;

  // True once every engine needed is built and the recognisers exist; never waits for a build. A
  // failed build or recogniser is reported once at error level and tried again after a growing wait
  // (RetryBackoff); meanwhile Init answers false at once and BuildFailed is true.
  bool Init();
  bool BuildFailed() const { return backoff_.Failed(); }
  void ResetPlateDetector();
  void ResetVehicleRecognizer();
  void ResetSpeedCalculator();

  std::vector<TrackRecord> ProcessFrame(ZKT8::MFF::IPlanarBuffer& buffer);
  std::vector<TrackRecord> ProcessFrame(ZKT8::MFF::ICompositeBuffer2& buffer);

  // The report rule for one frame handed to the plate recogniser.
  std::vector<TrackRecord> ProcessTracks(const ZorvanNumbers::Frame& frame);
  // Finishes every open track and reports what is still unreported; forgets all track states.
  std::vector<TrackRecord> FinalizeTracks();
  // Appends a Disappeared record for every state missing from two frames in a row.
  void ExpireTracks(std::vector<TrackRecord>& records);

  void AddSpeedSample(const ZorvanNumbers::TrackResult& track, TrackState& state);
  void AddSpeedSample(const ZorvanNumbers::UnfinalizedTrack& track, TrackState& state);
  // Time-weighted mean of the samples over the time they cover.
  double AverageSpeed(const TrackState& state) const;
  void RecognizeVehicle(const ZorvanNumbers::PlateResult& plate, TrackState& state, ZorvanNumbers::PlateCountry country,
                        bool doubleLine, ZorvanNumbers::RussianNumberType plateType);
  VehicleAttributes RunVehicleRecognizer(const std::vector<ZorvanNumbers::ZNPoint>& plateCorners,
                                         const ZorvanNumbers::Frame& frame, bool locateCorners,
                                         ZorvanNumbers::PlateCountry country, bool doubleLine,
                                         ZorvanNumbers::RussianNumberType plateType);

  // For inspection.
  const std::map<std::int32_t, TrackState>& TrackStates() const { return trackStates_; }
  const RecentFrameBuffers& RecentFrames() const { return recentFrames_; }
  bool HasSpeedCalculator() const { return speedCalculator_ != nullptr; }
  bool HasPlateDetector() const { return plateDetector_ != nullptr; }
  bool HasVehicleRecognizer() const { return vehicleRecognizer_ != nullptr; }
  bool IsGpu() const { return isGpu_; }

 private:
  struct FrameRule {
    std::uint64_t frameLabel;
    std::int32_t forceReportTimeoutMs;
    std::int32_t minPlateAR;
    bool vehicleOn;
    bool speedOn;
    FrameSize frameSize;
    std::uint64_t oldestLabel;
  };

  bool wantsVehicleImages() const;
  // Records a failed attempt, logs it and answers false.
  bool Failed(const std::string& message);
  TrackRecord OpenTrackRule(const ZorvanNumbers::UnfinalizedTrack& track, FrameRule& rule);
  TrackRecord FinishedTrackRule(const ZorvanNumbers::TrackResult& track, FrameRule& rule);
  TrackRecord ArchiveFinishedTrackRule(const ZorvanNumbers::TrackResult& track, const FrameRule& rule);
  // Adds a reading to the report; true when it is a new best reading.
  bool AddHypothesis(TrackState& state, const std::string& text, const ZorvanNumbers::PlateResult& reading,
                     std::int32_t quality, ZorvanNumbers::PlateCountry country, const FrameSize& frameSize);
  template <class Track>
  void AddSpeedSampleOf(const Track& track, TrackState& state);

  ZKT8::ILogger* logger_;
  std::shared_ptr<DetectorConfig> config_;
  std::shared_ptr<InferenceEngineWrapper> lprEngine_;
  std::shared_ptr<VehicleRecognizerInferenceEngineWrapper> vehicleEngine_;
  std::shared_ptr<ZorvanNumbers::IDetector> plateDetector_;
  std::shared_ptr<ZorvanNumbers::IVehicleRecognizer> vehicleRecognizer_;
  FrameConverterSet converters_;
  bool isGpu_;
  std::shared_ptr<EngineHandle<InferenceEngineWrapper>> lprHandle_;
  std::shared_ptr<EngineHandle<VehicleRecognizerInferenceEngineWrapper>> vehicleHandle_;
  std::map<std::int32_t, TrackState> trackStates_;
  // Tracks reported early whose state expired before they finished: when listed open again or when
  // they finish, they are not reported a second time.
  std::set<std::int32_t> reportedExpired_;
  RecentFrameBuffers recentFrames_;
  std::unique_ptr<ZorvanNumbers::VehicleVelocity> speedCalculator_;
  RetryBackoff backoff_;
};

}  // namespace LprZorvan
