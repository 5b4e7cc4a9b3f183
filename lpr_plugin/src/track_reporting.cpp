#include "track_reporting.h"

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <limits>
#include <sstream>

#include "host_log.h"

namespace LprZorvan {

using ZorvanNumbers::PlateResult;
using ZorvanNumbers::TrackResult;
using ZorvanNumbers::UnfinalizedTrack;

namespace {

// An archive track whose reading is older than this many labels is no longer in view.
constexpr std::uint64_t kArchiveTrackTimeout = 300;
// A state missing from this many frames in a row is reported as Disappeared and dropped.
constexpr std::uint32_t kFramesToExpire = 2;
// The recogniser lists a track from its second reading on and keeps a track of one reading while it misses
// up to ten frames: the newest frames it finished are kept this long for the first readings of such tracks.
constexpr std::size_t kUnlistedTrackFrames = 12;
// The vehicle recogniser locates the plate's corners itself.
constexpr bool kLocateCorners = true;
// Three calibration points closer to one line than this (twice the triangle's area) are collinear.
constexpr double kCollinearTolerance = 1e-6;
constexpr std::size_t kCalibrationCorners = 4;
// No road vehicle goes faster than 500 km/h (in metres per second): a faster speed comes of a wrong
// calibration or a plate track that jumped, and is not reported.
constexpr double kFastestRoadSpeed = 500.0 / 3.6;

// True when more than the timeout lies between two labels; a negative timeout never elapses.
bool timeoutElapsed(std::uint64_t from, std::uint64_t to, std::int32_t timeoutMs) {
  return to - from > static_cast<std::uint64_t>(static_cast<std::int64_t>(timeoutMs));
}

// Four points of which no three lie on one line.
bool inGeneralPosition(const std::vector<ZorvanNumbers::ZNPoint2f>& points) {
  if (points.size() != kCalibrationCorners) return false;
  for (std::size_t a = 0; a < points.size(); ++a) {
    for (std::size_t b = a + 1; b < points.size(); ++b) {
      for (std::size_t c = b + 1; c < points.size(); ++c) {
        const double abx = points[b].x - points[a].x, aby = points[b].y - points[a].y;
        const double acx = points[c].x - points[a].x, acy = points[c].y - points[a].y;
        const double cross = abx * acy - aby * acx;
        if (!std::isfinite(cross) || std::fabs(cross) < kCollinearTolerance) return false;
      }
    }
  }
  return true;
}

}  // namespace

TrackReporting::TrackReporting(ZKT8::ILogger* logger, std::shared_ptr<DetectorConfig> config,
                               const EngineSession& session, RecentFrameBuffers& recentFrames)
    : logger_(logger), config_(std::move(config)), session_(session), recentFrames_(recentFrames) {}

TrackReporting::FrameRule TrackReporting::RuleOf(std::uint64_t frameLabel) const {
  return FrameRule{frameLabel,
                   config_->ForceReportTimeoutMs(),
                   config_->MinPlateAR(),
                   config_->IsArchive(),
                   config_->VehicleRecognition() && !config_->IsArchive(),
                   config_->IsSpeedConfigValid(),
                   config_->GetFrameSize(),
                   std::numeric_limits<std::uint64_t>::max()};
}

std::vector<TrackRecord> TrackReporting::OnFrame(std::uint64_t frameLabel, std::uint64_t lastFinishedLabel,
                                                 const std::vector<TrackResult>& finished,
                                                 const std::vector<UnfinalizedTrack>& open) {
  FrameRule rule = RuleOf(frameLabel);
  std::vector<TrackRecord> records;
  records.reserve(open.size() + finished.size());
  for (const UnfinalizedTrack& track : open) records.push_back(OpenTrackRule(track, rule));
  for (const TrackResult& track : finished)
    records.push_back(rule.archive ? ArchiveFinishedTrackRule(track, rule) : CloseTrack(track, rule));
  ExpireTracks(records);
  if (rule.vehicleOn) recentFrames_.DropOlderThan(std::min(rule.oldestLabel, UnlistedReadingsFrom(lastFinishedLabel)));
  return records;
}

std::vector<TrackRecord> TrackReporting::Flush(const std::vector<TrackResult>& finished) {
  // The last readings carry neither vehicle attributes nor speed.
  FrameRule rule = RuleOf(0);
  rule.vehicleOn = false;
  rule.speedOn = false;
  // A flush for a new frame size runs once the new size is set: the readings are pixels of the old frames.
  if (recognisedSize_.width > 0 && recognisedSize_.height > 0) rule.frameSize = recognisedSize_;
  std::vector<TrackRecord> records;
  records.reserve(finished.size());
  for (const TrackResult& track : finished) records.push_back(CloseTrack(track, rule));
  Forget();
  return records;
}

std::uint64_t TrackReporting::UnlistedReadingsFrom(std::uint64_t lastFinishedLabel) const {
  // The frames after the last one finished, and the newest finished ones before them.
  if (recentFrames_.Empty()) return std::numeric_limits<std::uint64_t>::max();
  std::size_t finished = recentFrames_.Size();
  while (finished > 0 && recentFrames_.LabelAt(finished - 1) > lastFinishedLabel) --finished;
  return recentFrames_.LabelAt(finished > kUnlistedTrackFrames ? finished - kUnlistedTrackFrames : 0);
}

void TrackReporting::Forget() {
  trackStates_.clear();
  reportedExpired_.clear();
}

void TrackReporting::ResetSpeedCalculator() {
  if (config_->IsArchive()) return;
  const FrameSize size = config_->GetFrameSize();
  std::vector<ZorvanNumbers::ZNPoint2f> points;
  for (const Point& point : config_->CalibrationArea())
    points.push_back(
        ZorvanNumbers::ZNPoint2f{static_cast<float>(point.x * size.width), static_cast<float>(point.y * size.height)});
  std::sort(points.begin(), points.end(), [](const auto& a, const auto& b) { return a.y < b.y; });
  if (!config_->IsSpeedConfigValid()) {
    speedCalculator_.reset();
    return;
  }
  if (!inGeneralPosition(points)) {
    // Without a proper area no speed can be measured; the frames go on without it.
    speedCalculator_.reset();
    LPR_HOST_LOG(logger_, kHostError, "LprZorvan::TrackReporting::ResetSpeedCalculator",
                 "Speed calibration area must be four points, no three on a line; speed is not calculated.");
    return;
  }
  // Top edge left to right, bottom edge right to left.
  if (points[0].x > points[1].x) std::swap(points[0], points[1]);
  if (points[3].x > points[2].x) std::swap(points[3], points[2]);
  speedCalculator_ = std::make_unique<ZorvanNumbers::VehicleVelocity>();
  implausibleSpeedSaid_ = false;
  speedCalculator_->InitWithRect(points, config_->CalibrationWidth(), config_->CalibrationHeight(), size.width,
                                 size.height);
}

bool TrackReporting::AddHypothesis(TrackState& state, const std::string& text, const PlateResult& reading,
                                   std::int32_t quality, ZorvanNumbers::PlateCountry country,
                                   const FrameSize& frameSize) {
  if (!state.report) {
    state.report.emplace();
    state.report->timeBegin = reading.frameLabel();
  }
  PlateHypothesis& hypothesis = state.report->hypotheses[text];
  if (quality <= hypothesis.quality) return false;
  hypothesis =
      PlateHypothesis{quality, CountryName(country), reading.frameLabel(), NormalizeRect(reading.rect(), frameSize)};
  state.report->timeEnd = reading.frameLabel();
  if (quality <= state.bestQuality) return false;
  state.bestQuality = quality;
  return true;
}

TrackRecord TrackReporting::OpenTrackRule(const UnfinalizedTrack& track, FrameRule& rule) {
  TrackRecord record;
  record.trackId = track.trackId();
  auto [position, created] = trackStates_.try_emplace(track.trackId());
  TrackState& state = position->second;
  // The recogniser may leave an open track out of its list for a few frames (while its consensus text
  // does not pass the checks); a reported track whose state expired meanwhile stays reported.
  if (created && reportedExpired_.erase(track.trackId()) != 0) state.reported = true;
  const PlateResult& reading = created ? track.plates().front() : track.plates().back();
  rule.oldestLabel = std::min(rule.oldestLabel, reading.frameLabel());

  if (state.status != Disappeared) {
    state.seenThisFrame = true;
    state.lastRect = NormalizeRect(track.plates().back().rect(), rule.frameSize);
    if (!created) state.status = Continuing;
    if (rule.archive && rule.frameLabel - reading.frameLabel() > kArchiveTrackTimeout) state.status = Disappeared;
    record.target = TargetInfo{NormalizeRect(reading.rect(), rule.frameSize), state.status};
  }

  if (rule.archive || state.reported) return record;
  const std::int32_t quality = QualityOf(track.reliability());
  if (quality < rule.minPlateAR) return record;
  const bool best = AddHypothesis(state, track.fullText(), reading, quality, track.plateCountry(), rule.frameSize);
  if (rule.vehicleOn && best) RecognizeVehicle(track, reading, state);
  if (rule.speedOn) AddSpeedSample(track, state);
  if (timeoutElapsed(state.report->timeBegin, rule.frameLabel, rule.forceReportTimeoutMs)) {
    if (rule.speedOn && state.sampledMs > 0.0) state.report->speed = AverageSpeed(state);
    record.report = std::move(state.report);
    state.report.reset();
    state.reported = true;
  }
  return record;
}

TrackRecord TrackReporting::CloseTrack(const TrackResult& track, FrameRule& rule) {
  const PlateResult& newest = track.plates().back();
  TrackRecord record;
  record.trackId = track.trackId();
  record.target = TargetInfo{NormalizeRect(newest.rect(), rule.frameSize), Disappeared};

  // A track that finished without a state (never listed open, or its state expired) starts a fresh
  // one, unless it was reported before its state expired.
  const bool reportedBefore = reportedExpired_.erase(track.trackId()) != 0;
  TrackState& state = trackStates_[track.trackId()];
  if (!rule.archive && !reportedBefore && !state.reported) {
    rule.oldestLabel = std::min(rule.oldestLabel, newest.frameLabel());
    const std::int32_t quality = QualityOf(newest.reliability());
    if (quality >= rule.minPlateAR) {
      const bool best = AddHypothesis(state, newest.text(), newest, quality, track.plateCountry(), rule.frameSize);
      if (rule.vehicleOn && best) RecognizeVehicle(track, newest, state);
      if (rule.speedOn) {
        AddSpeedSample(track, state);
        if (state.sampledMs > 0.0) state.report->speed = AverageSpeed(state);
      }
    }
    if (state.report) record.report = std::move(state.report);
  }
  trackStates_.erase(track.trackId());
  return record;
}

TrackRecord TrackReporting::ArchiveFinishedTrackRule(const TrackResult& track, const FrameRule& rule) {
  TrackRecord record;
  record.trackId = track.trackId();
  if (QualityOf(track.reliability()) >= rule.minPlateAR) {
    const std::uint64_t first = track.plates().front().frameLabel();
    std::uint64_t end = 0;
    std::map<std::string, PlateHypothesis> hypotheses;
    for (const PlateResult& reading : track.plates()) {
      if (timeoutElapsed(first, reading.frameLabel(), rule.forceReportTimeoutMs)) break;
      const std::int32_t quality = QualityOf(reading.reliability());
      if (quality < rule.minPlateAR) continue;
      PlateHypothesis& hypothesis = hypotheses[reading.text()];
      if (quality > hypothesis.quality) {
        hypothesis = PlateHypothesis{quality, CountryName(track.plateCountry()), reading.frameLabel(),
                                     NormalizeRect(reading.rect(), rule.frameSize)};
        end = reading.frameLabel();
      }
    }
    if (!hypotheses.empty()) {
      PlateReport report;
      report.timeBegin = first;
      report.timeEnd = end;
      report.direction = DirectionCode(static_cast<std::int32_t>(track.vehicleDirection()));
      report.hypotheses = std::move(hypotheses);
      record.report = std::move(report);
    }
  }
  trackStates_.erase(track.trackId());
  reportedExpired_.erase(track.trackId());
  return record;
}

void TrackReporting::ExpireTracks(std::vector<TrackRecord>& records) {
  for (auto entry = trackStates_.begin(); entry != trackStates_.end();) {
    TrackState& state = entry->second;
    if (state.seenThisFrame) {
      state.seenThisFrame = false;
      state.missedFrames = 0;
      ++entry;
      continue;
    }
    if (++state.missedFrames < kFramesToExpire) {
      ++entry;
      continue;
    }
    records.push_back(TrackRecord{entry->first, TargetInfo{state.lastRect, Disappeared}, std::nullopt});
    if (state.reported) reportedExpired_.insert(entry->first);
    entry = trackStates_.erase(entry);
  }
}

template <class Track>
void TrackReporting::AddSpeedSample(const Track& track, TrackState& state) {
  const std::vector<PlateResult>& plates = track.plates();
  if (!speedCalculator_ || plates.size() < 2) return;
  const PlateResult& newest = plates.back();
  const PlateResult& previous = plates[plates.size() - 2];
  if (newest.frameLabel() <= state.lastSampleLabel) return;
  if (state.firstSampleLabel == 0) state.firstSampleLabel = previous.frameLabel();
  state.lastSampleLabel = newest.frameLabel();
  const auto elapsed = static_cast<std::int64_t>(newest.frameLabel() - previous.frameLabel());
  if (elapsed <= 0) return;  // two readings of one instant carry no speed
  const double speed = speedCalculator_->CalculateSpeed(previous.rect(), newest.rect(), elapsed);
  if (!(speed <= kFastestRoadSpeed)) {
    if (!implausibleSpeedSaid_) {
      implausibleSpeedSaid_ = true;
      std::ostringstream text;
      text << std::fixed << std::setprecision(0) << "Speed of " << speed * 3.6 << " km/h measured on track "
           << track.trackId() << " is beyond any road vehicle (more than " << kFastestRoadSpeed * 3.6
           << " km/h): such speeds are not reported; check the speed calibration area and its sizes.";
      LPR_HOST_LOG(logger_, kHostWarning, "LprZorvan::TrackReporting::AddSpeedSample", text.str());
    }
    return;
  }
  state.speedSum += static_cast<double>(elapsed) * speed;
  state.sampledMs += static_cast<double>(elapsed);
}

double TrackReporting::AverageSpeed(const TrackState& state) const {
  return state.sampledMs > 0.0 ? state.speedSum / state.sampledMs : 0.0;
}

template <class Track>
void TrackReporting::RecognizeVehicle(const Track& track, const PlateResult& plate, TrackState& state) {
  if (recentFrames_.Empty() || session_.VehicleRecognizer() == nullptr) return;
  const IFrameBuffer* image = recentFrames_.Find(plate.frameLabel());
  if (image == nullptr) return;
  const ZorvanNumbers::Frame frame = FrameOf(*image, plate.frameLabel());
  VehicleAttributes attributes =
      RunVehicleRecognizer(plate.points(), frame, track.plateCountry(), track.doubleLine(), track.plateType());
  if (state.report) state.report->vehicle = std::move(attributes);
}

VehicleAttributes TrackReporting::RunVehicleRecognizer(const std::vector<ZorvanNumbers::ZNPoint>& plateCorners,
                                                       const ZorvanNumbers::Frame& frame,
                                                       ZorvanNumbers::PlateCountry country, bool doubleLine,
                                                       ZorvanNumbers::RussianNumberType plateType) {
  ZorvanNumbers::IVehicleRecognizer& recognizer = *session_.VehicleRecognizer();
  VehicleAttributes attributes;
  const std::vector<ZorvanNumbers::VehicleCandidate> candidates =
      recognizer.recognizeBrandModelOnQuadrangle(frame, plateCorners, kLocateCorners, country, doubleLine, plateType);
  const ZorvanNumbers::VehicleCandidate* best = nullptr;
  for (const auto& candidate : candidates)
    if (best == nullptr || candidate.score > best->score) best = &candidate;
  const std::string color =
      recognizer.recognizeColorOnQuadrangle(frame, plateCorners, kLocateCorners, country, doubleLine, plateType);
  const std::int32_t headlights =
      recognizer.recognizeHeadlights(frame, plateCorners, kLocateCorners, country, doubleLine, plateType);
  if (best != nullptr) {
    attributes.vehicleClass = VehicleClassCode(best->vehicle.vehicleClass);
    attributes.brand = best->vehicle.brand;
    attributes.model = best->vehicle.model;
  }
  attributes.color = color;
  attributes.headlights = HeadlightsCode(headlights);
  return attributes;
}

}  // namespace LprZorvan
