#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "api/track_result.h"
#include "api/unfinalized_track.h"
#include "api/vehicle_velocity.h"
#include "detector_config.h"
#include "engine_session.h"
#include "frame_buffers.h"
#include "track_records.h"
#include "zkt8/logger.h"

namespace LprZorvan {

// The report rule of one detector: which tracks the host hears of, when a plate is reported, with which
// readings, vehicle attributes and speed. Used under the detector's lock only.
class TrackReporting {
 public:
  // The vehicle recogniser comes from `session`, the images it reads from `recentFrames`.
  TrackReporting(ZKT8::ILogger* logger, std::shared_ptr<DetectorConfig> config, const EngineSession& session,
                 RecentFrameBuffers& recentFrames);

  // The records of one frame: the open tracks, the finished ones and those gone from two frames.
  // `lastFinishedLabel` is the last frame the recogniser has finished: the recent frames after it, and the
  // newest ones up to it, may still become readings of tracks not listed yet and are kept.
  std::vector<TrackRecord> OnFrame(std::uint64_t frameLabel, std::uint64_t lastFinishedLabel,
                                   const std::vector<ZorvanNumbers::TrackResult>& finished,
                                   const std::vector<ZorvanNumbers::UnfinalizedTrack>& open);
  // Closes every track the recogniser finished at the end and forgets all track states.
  std::vector<TrackRecord> Flush(const std::vector<ZorvanNumbers::TrackResult>& finished);
  // The size of the frames the plate recogniser is given; a flush measures its rectangles by it.
  void SetRecognisedFrameSize(const FrameSize& size) { recognisedSize_ = size; }
  void Forget();

  // Builds the speed calculator from the calibration area, or drops it when the area does not allow one.
  void ResetSpeedCalculator();
  bool HasSpeedCalculator() const { return speedCalculator_ != nullptr; }

  // Time-weighted mean of the samples over the time they cover.
  double AverageSpeed(const TrackState& state) const;

  const std::map<std::int32_t, TrackState>& TrackStates() const { return trackStates_; }

 private:
  struct FrameRule {
    std::uint64_t frameLabel;
    std::int32_t forceReportTimeoutMs;
    std::int32_t minPlateAR;
    bool archive;
    bool vehicleOn;
    bool speedOn;
    FrameSize frameSize;
    std::uint64_t oldestLabel;
  };

  FrameRule RuleOf(std::uint64_t frameLabel) const;
  // The oldest recent frame that a track the recogniser has not listed yet may still read from.
  std::uint64_t UnlistedReadingsFrom(std::uint64_t lastFinishedLabel) const;
  TrackRecord OpenTrackRule(const ZorvanNumbers::UnfinalizedTrack& track, FrameRule& rule);
  // A finished track: reported with its newest reading unless reported before; its state goes.
  TrackRecord CloseTrack(const ZorvanNumbers::TrackResult& track, FrameRule& rule);
  TrackRecord ArchiveFinishedTrackRule(const ZorvanNumbers::TrackResult& track, const FrameRule& rule);
  // Appends a Disappeared record for every state missing from two frames in a row.
  void ExpireTracks(std::vector<TrackRecord>& records);
  // Adds a reading to the report; true when it is a new best reading.
  bool AddHypothesis(TrackState& state, const std::string& text, const ZorvanNumbers::PlateResult& reading,
                     std::int32_t quality, ZorvanNumbers::PlateCountry country, const FrameSize& frameSize);
  // Adds the speed between the track's last two readings to its mean. A speed beyond any road vehicle is
  // left out and said once per speed calculator.
  template <class Track>
  void AddSpeedSample(const Track& track, TrackState& state);
  template <class Track>
  void RecognizeVehicle(const Track& track, const ZorvanNumbers::PlateResult& plate, TrackState& state);
  VehicleAttributes RunVehicleRecognizer(const std::vector<ZorvanNumbers::ZNPoint>& plateCorners,
                                         const ZorvanNumbers::Frame& frame, ZorvanNumbers::PlateCountry country,
                                         bool doubleLine, ZorvanNumbers::RussianNumberType plateType);

  ZKT8::ILogger* logger_;
  std::shared_ptr<DetectorConfig> config_;
  const EngineSession& session_;
  RecentFrameBuffers& recentFrames_;
  std::map<std::int32_t, TrackState> trackStates_;
  // Tracks reported early whose state expired before they finished: when listed open again or when
  // they finish, they are not reported a second time.
  std::set<std::int32_t> reportedExpired_;
  FrameSize recognisedSize_;
  std::unique_ptr<ZorvanNumbers::VehicleVelocity> speedCalculator_;
  // A speed beyond any road vehicle has been said for this calculator: it is said once.
  bool implausibleSpeedSaid_ = false;
};

}  // namespace LprZorvan
