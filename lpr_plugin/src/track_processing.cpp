/*
 * Turns one frame's plate tracks into records: where each track is and, when due, its plate
 * report. ProcessTracks runs the frame through the detector, applies a rule to each open and
 * finished track, then expires states that went unseen. The rules share trackStates_, which
 * gathers hypotheses, vehicle attributes and speed samples between frames, and reportedExpired_,
 * which remembers reported tracks whose state was dropped. Live tracks report on a timeout or at
 * their end, archive tracks at their end. FinalizeTracks flushes what is left and clears both.
 */
#include <limits>

#include <boost/thread/locks.hpp>

#include "lpr_engine.h"

namespace LprZorvan {

using ZorvanNumbers::PlateResult;
using ZorvanNumbers::TrackResult;
using ZorvanNumbers::UnfinalizedTrack;

namespace {

// True when more than the timeout lies between two labels; a negative timeout never elapses.
bool timeoutElapsed(std::uint64_t from, std::uint64_t to, std::int32_t timeoutMs) {
  // The int64 step keeps the sign, so -1 becomes the largest uint64 value, which no difference
  // exceeds. With a timeout of 3000, labels 1000 and 4000 give false, 1000 and 4001 true.
  return to - from > static_cast<std::uint64_t>(static_cast<std::int64_t>(timeoutMs));
}

}  // namespace

std::vector<TrackRecord> LprEngineZorvan::ProcessTracks(const ZorvanNumbers::Frame& frame) {
  boost::shared_lock<boost::shared_mutex> buildLock(EngineBuildLock(), boost::defer_lock);
  // While the build lock is held exclusively, a GPU engine skips the frame instead of waiting; no
  // track state changes, so the skipped frame does not count as missed.
  if (isGpu_ && !buildLock.try_lock()) return {};
  if (!plateDetector_) return {};

  FrameRule rule{frame.frameLabel,
                 config_->ForceReportTimeoutMs(),
                 config_->MinPlateAR(),
                 config_->VehicleRecognition() && !config_->IsArchive(),
                 config_->IsSpeedConfigValid(),
                 config_->GetFrameSize(),
                 std::numeric_limits<std::uint64_t>::max()};
  std::uint64_t lastLabel = 0;
  const std::vector<TrackResult> finished = plateDetector_->processFrameAsync(frame, lastLabel);
  const std::vector<UnfinalizedTrack> open = plateDetector_->getUnfinalizedTracks();

  std::vector<TrackRecord> records;
  records.reserve(open.size() + finished.size());
  for (const UnfinalizedTrack& track : open) records.push_back(OpenTrackRule(track, rule));
  for (const TrackResult& track : finished)
    records.push_back(config_->IsArchive() ? ArchiveFinishedTrackRule(track, rule) : FinishedTrackRule(track, rule));
  // Runs after both loops: open tracks still in view have marked themselves as seen and finished
  // ones have erased their state, so neither is taken for missing.
  ExpireTracks(records);
  if (rule.vehicleOn) recentFrames_.DropOlderThan(rule.oldestLabel);
  return records;
}

// Keeps the best reading of each text and returns true only when this one beats every earlier
// reading of the track, which is the callers' cue to recognise the vehicle. Text A at 70 gives
// true, B at 65 is stored but gives false, B at 80 replaces it and gives true.
bool LprEngineZorvan::AddHypothesis(TrackState& state, const std::string& text, const PlateResult& reading,
                                    std::int32_t quality, ZorvanNumbers::PlateCountry country,
                                    const FrameSize& frameSize) {
  if (!state.report) {
    state.report.emplace();
    state.report->timeBegin = reading.frameLabel();
  }
  PlateHypothesis& hypothesis = state.report->hypotheses[text];
  if (quality <= hypothesis.quality) return false;
  hypothesis = PlateHypothesis{quality, CountryName(country), reading.frameLabel(),
                               NormalizeRect(reading.rect(), frameSize)};
  state.report->timeEnd = reading.frameLabel();
  if (quality <= state.bestQuality) return false;
  state.bestQuality = quality;
  return true;
}

TrackRecord LprEngineZorvan::OpenTrackRule(const UnfinalizedTrack& track, FrameRule& rule) {
  TrackRecord record;
  record.trackId = track.trackId();
  auto [position, created] = trackStates_.try_emplace(track.trackId());
  TrackState& state = position->second;
  // The recogniser may leave an open track out of its list for a few frames (while its consensus text
  // does not pass the checks); a reported track whose state expired meanwhile stays reported.
  if (created && reportedExpired_.erase(track.trackId()) != 0) state.reported = true;
  // A track without a state is placed at its oldest reading, later at its newest, so a report
  // opened right away begins at the track's first label.
  const PlateResult& reading = created ? track.plates().front() : track.plates().back();
  rule.oldestLabel = std::min(rule.oldestLabel, reading.frameLabel());

  if (state.status != Disappeared) {
    state.seenThisFrame = true;
    state.lastRect = NormalizeRect(track.plates().back().rect(), rule.frameSize);
    if (!created) state.status = Continuing;
    // At frame label 1000, a reading at 700 still counts as in view and one at 699 does not.
    if (config_->IsArchive() && rule.frameLabel - reading.frameLabel() > 300) state.status = Disappeared;
    record.target = TargetInfo{NormalizeRect(reading.rect(), rule.frameSize), state.status};
  }

  if (config_->IsArchive() || state.reported) return record;
  const std::int32_t quality = QualityOf(track.reliability());
  if (quality < rule.minPlateAR) return record;
  const bool best = AddHypothesis(state, track.fullText(), reading, quality, track.plateCountry(), rule.frameSize);
  if (rule.vehicleOn && best)
    RecognizeVehicle(reading, state, track.plateCountry(), track.doubleLine(), track.plateType());
  if (rule.speedOn) AddSpeedSample(track, state);
  // AddHypothesis has made sure that state.report exists. Frames of too low quality return
  // earlier, so a timeout that ran out during them is acted on at the next good one.
  if (timeoutElapsed(state.report->timeBegin, rule.frameLabel, rule.forceReportTimeoutMs)) {
    if (rule.speedOn && state.sampledMs > 0.0) state.report->speed = AverageSpeed(state);
    record.report = std::move(state.report);
    // Moving out of an optional leaves it engaged, so it has to be cleared by hand.
    state.report.reset();
    state.reported = true;
  }
  return record;
}

// Closes a live track with its newest reading's own text and reliability, where OpenTrackRule
// takes those of the track as a whole.
TrackRecord LprEngineZorvan::FinishedTrackRule(const TrackResult& track, FrameRule& rule) {
  const PlateResult& newest = track.plates().back();
  TrackRecord record;
  record.trackId = track.trackId();
  record.target = TargetInfo{NormalizeRect(newest.rect(), rule.frameSize), Disappeared};

  // A track that finished without a state (never listed open, or its state expired) starts a fresh
  // one, unless it was reported before its state expired.
  const bool reportedBefore = reportedExpired_.erase(track.trackId()) != 0;
  TrackState& state = trackStates_[track.trackId()];
  if (reportedBefore) state.reported = true;
  if (!state.reported) {
    rule.oldestLabel = std::min(rule.oldestLabel, newest.frameLabel());
    const std::int32_t quality = QualityOf(newest.reliability());
    if (quality >= rule.minPlateAR) {
      const bool best = AddHypothesis(state, newest.text(), newest, quality, track.plateCountry(), rule.frameSize);
      if (rule.vehicleOn && best)
        RecognizeVehicle(newest, state, track.plateCountry(), track.doubleLine(), track.plateType());
      if (rule.speedOn) {
        AddSpeedSample(track, state);
        if (state.sampledMs > 0.0) state.report->speed = AverageSpeed(state);
      }
    }
    // Sent even if the newest reading was too weak, as long as earlier frames left hypotheses.
    if (state.report) record.report = std::move(state.report);
  }
  trackStates_.erase(track.trackId());
  return record;
}

// Builds an archive report in one go from the readings the finished track carries, without the
// stored state. The track's overall reliability must pass first, then each reading's own. The
// record has no target. For one text read at labels 0, 100 and 200 with qualities 70, 90 and 80,
// the hypothesis keeps 90 and timeEnd is 100, while timeBegin stays 0.
TrackRecord LprEngineZorvan::ArchiveFinishedTrackRule(const TrackResult& track, const FrameRule& rule) {
  TrackRecord record;
  record.trackId = track.trackId();
  if (QualityOf(track.reliability()) >= rule.minPlateAR) {
    const std::uint64_t first = track.plates().front().frameLabel();
    std::uint64_t end = 0;
    std::map<std::string, PlateHypothesis> hypotheses;
    for (const PlateResult& reading : track.plates()) {
      // Stopping here, rather than skipping, relies on the readings being in label order.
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

// Gives a track one frame of grace: seen in frame 1 and missing from 2 and 3, it counts 1, then 2,
// and in frame 3 is sent as Disappeared at its last rectangle and dropped.
void LprEngineZorvan::ExpireTracks(std::vector<TrackRecord>& records) {
  for (auto entry = trackStates_.begin(); entry != trackStates_.end();) {
    TrackState& state = entry->second;
    if (state.seenThisFrame) {
      state.seenThisFrame = false;
      state.missedFrames = 0;
      ++entry;
      continue;
    }
    if (++state.missedFrames < 2) {
      ++entry;
      continue;
    }
    records.push_back(TrackRecord{entry->first, TargetInfo{state.lastRect, Disappeared}, std::nullopt});
    // Without this note a track that comes back would get a fresh state and be reported twice.
    if (state.reported) reportedExpired_.insert(entry->first);
    entry = trackStates_.erase(entry);
  }
}

std::vector<TrackRecord> LprEngineZorvan::FinalizeTracks() {
  if (!plateDetector_) return {};
  boost::shared_lock<boost::shared_mutex> buildLock(EngineBuildLock(), boost::defer_lock);
  // Waits, unlike ProcessTracks, so that finalising is not skipped while the lock is taken.
  if (isGpu_) buildLock.lock();
  const std::vector<TrackResult> finished = plateDetector_->finalizeAllTracks();
  const FrameSize frameSize = config_->GetFrameSize();
  const std::int32_t minPlateAR = config_->MinPlateAR();
  std::vector<TrackRecord> records;
  for (const TrackResult& track : finished) {
    const PlateResult& newest = track.plates().back();
    TrackRecord record;
    record.trackId = track.trackId();
    record.target = TargetInfo{NormalizeRect(newest.rect(), frameSize), Disappeared};
    if (!config_->IsArchive() && reportedExpired_.count(track.trackId()) == 0) {
      TrackState& state = trackStates_[track.trackId()];
      if (!state.reported) {
        const std::int32_t quality = QualityOf(newest.reliability());
        if (quality >= minPlateAR)
          AddHypothesis(state, newest.text(), newest, quality, track.plateCountry(), frameSize);
        if (state.report) record.report = std::move(state.report);
      }
    }
    records.push_back(std::move(record));
  }
  trackStates_.clear();
  reportedExpired_.clear();
  return records;
}

template <class Track>
void LprEngineZorvan::AddSpeedSampleOf(const Track& track, TrackState& state) {
  const std::vector<PlateResult>& plates = track.plates();
  if (!speedCalculator_ || plates.size() < 2) return;
  const PlateResult& newest = plates.back();
  const PlateResult& previous = plates[plates.size() - 2];
  // The same newest reading can come up in several frames; it is counted once.
  if (newest.frameLabel() <= state.lastSampleLabel) return;
  if (state.firstSampleLabel == 0) state.firstSampleLabel = previous.frameLabel();
  state.lastSampleLabel = newest.frameLabel();
  // As a signed value, labels in reverse order give a negative step, which is dropped below along
  // with zero.
  const auto elapsed = static_cast<std::int64_t>(newest.frameLabel() - previous.frameLabel());
  if (elapsed <= 0) return;  // two readings of one instant carry no speed
  const double speed = speedCalculator_->CalculateSpeed(previous.rect(), newest.rect(), elapsed);
  // Each speed is weighted by its time step: 10 over 100 ms and 20 over 300 ms average to 7000 /
  // 400 = 17.5.
  state.speedSum += static_cast<double>(elapsed) * speed;
  state.sampledMs += static_cast<double>(elapsed);
}

void LprEngineZorvan::AddSpeedSample(const TrackResult& track, TrackState& state) { AddSpeedSampleOf(track, state); }

void LprEngineZorvan::AddSpeedSample(const UnfinalizedTrack& track, TrackState& state) {
  AddSpeedSampleOf(track, state);
}

double LprEngineZorvan::AverageSpeed(const TrackState& state) const {
  return state.sampledMs > 0.0 ? state.speedSum / state.sampledMs : 0.0;
}

// Attributes come from the stored image of the reading's own frame. If that image is gone, the
// report keeps the attributes of an earlier reading, or none. Callers pass only a new best
// reading, so a later result may replace the earlier one.
void LprEngineZorvan::RecognizeVehicle(const PlateResult& plate, TrackState& state,
                                       ZorvanNumbers::PlateCountry country, bool doubleLine,
                                       ZorvanNumbers::RussianNumberType plateType) {
  if (recentFrames_.Empty() || !vehicleRecognizer_) return;
  const IFrameBuffer* image = recentFrames_.Find(plate.frameLabel());
  if (image == nullptr) return;
  const ZorvanNumbers::Frame frame = FrameOf(*image, plate.frameLabel());
  VehicleAttributes attributes = RunVehicleRecognizer(plate.points(), frame, true, country, doubleLine, plateType);
  if (state.report) state.report->vehicle = std::move(attributes);
}

// vehicleRecognizer_ is used unchecked here, so callers must test it first, as RecognizeVehicle
// does.
VehicleAttributes LprEngineZorvan::RunVehicleRecognizer(const std::vector<ZorvanNumbers::ZNPoint>& plateCorners,
                                                        const ZorvanNumbers::Frame& frame, bool locateCorners,
                                                        ZorvanNumbers::PlateCountry country, bool doubleLine,
                                                        ZorvanNumbers::RussianNumberType plateType) {
  VehicleAttributes attributes;
  const std::vector<ZorvanNumbers::VehicleCandidate> candidates = vehicleRecognizer_->recognizeBrandModelOnQuadrangle(
      frame, plateCorners, locateCorners, country, doubleLine, plateType);
  // Points into candidates, which must outlive it. On equal scores the first one stays; with no
  // candidates it stays null, and class, brand and model keep their defaults while colour and
  // headlights are still set.
  const ZorvanNumbers::VehicleCandidate* best = nullptr;
  for (const auto& candidate : candidates)
    if (best == nullptr || candidate.score > best->score) best = &candidate;
  const std::string color =
      vehicleRecognizer_->recognizeColorOnQuadrangle(frame, plateCorners, locateCorners, country, doubleLine, plateType);
  const std::int32_t headlights =
      vehicleRecognizer_->recognizeHeadlights(frame, plateCorners, locateCorners, country, doubleLine, plateType);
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
