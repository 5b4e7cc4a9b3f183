#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "api/frame.h"
#include "detector_config.h"
#include "engine_session.h"
#include "frame_buffers.h"
#include "frame_intake.h"
#include "track_records.h"
#include "track_reporting.h"
#include "zkt8/logger.h"
#include "zkt8/media_frame.h"

namespace LprZorvan {

// One detector's bridge to the library: its engine session (engines and recognisers), its frame intake
// and the report rule of its tracks. Used under the detector's lock only.
class LprEngineZorvan {
 public:
  LprEngineZorvan(ZKT8::ILogger* logger, const std::shared_ptr<DetectorConfig>& config);
  // Stops the plate recogniser before the frames it may still read go.
  ~LprEngineZorvan();
  LprEngineZorvan(const LprEngineZorvan&) = delete;
  LprEngineZorvan& operator=(const LprEngineZorvan&) = delete;

  // True once every engine needed is built and the recognisers exist; never waits for a build.
  bool Init();
  // True while the last build attempt failed (EngineSession::BuildFailed).
  bool BuildFailed() const { return session_.BuildFailed(); }
  void ResetPlateDetector() { session_.ResetPlateDetector(); }
  void ResetVehicleRecognizer() { session_.ResetVehicleRecognizer(); }
  void ResetSpeedCalculator() { reporting_.ResetSpeedCalculator(); }

  std::vector<TrackRecord> ProcessFrame(ZKT8::MFF::IPlanarBuffer& buffer);
  std::vector<TrackRecord> ProcessFrame(ZKT8::MFF::ICompositeBuffer2& buffer);

  // The report rule for one frame handed to the plate recogniser.
  std::vector<TrackRecord> ProcessTracks(const ZorvanNumbers::Frame& frame);
  // Finishes every open track and reports what is still unreported; forgets all track states.
  std::vector<TrackRecord> FinalizeTracks();

  // For inspection.
  double AverageSpeed(const TrackState& state) const { return reporting_.AverageSpeed(state); }
  const std::map<std::int32_t, TrackState>& TrackStates() const { return reporting_.TrackStates(); }
  const RecentFrameBuffers& RecentFrames() const { return intake_.RecentFrames(); }
  bool HasSpeedCalculator() const { return reporting_.HasSpeedCalculator(); }
  bool HasPlateDetector() const { return session_.PlateDetector() != nullptr; }
  bool HasVehicleRecognizer() const { return session_.VehicleRecognizer() != nullptr; }
  bool VehicleUnavailable() const { return session_.VehicleUnavailable(); }
  bool IsGpu() const { return session_.IsGpu(); }

 private:
  ZKT8::ILogger* logger_;
  EngineSession session_;
  FrameIntake intake_;
  TrackReporting reporting_;
};

}  // namespace LprZorvan
