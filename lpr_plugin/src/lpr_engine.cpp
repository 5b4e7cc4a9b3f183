/*
 * Runs the plate recogniser on host frames and turns its tracks into report records. A frame goes
 * through intake_ to the recogniser, and reporting_ decides which tracks are reported. Until Init
 * has made the recogniser, frames and flushes yield no records.
 */
#include "lpr_engine.h"

#include <boost/thread/locks.hpp>

#include "host_log.h"

namespace LprZorvan {

// reporting_ is handed session_ and the frames inside intake_, so it must stay declared after
// both.
LprEngineZorvan::LprEngineZorvan(ZKT8::ILogger* logger, const std::shared_ptr<DetectorConfig>& config)
    : logger_(logger),
      session_(logger, config),
      intake_(logger),
      reporting_(logger, config, session_, intake_.RecentFrames()) {
  LPR_HOST_LOG(logger_, kHostProgress, "LprZorvan::LprEngineZorvan::LprEngineZorvan",
               "Initializing the engine, frames will be skipped.");
}

LprEngineZorvan::~LprEngineZorvan() {
  // Members are destroyed in reverse order, intake_ before session_, so the explicit stop has to
  // come first.
  const std::string error = session_.Shutdown();
  if (!error.empty()) LPR_HOST_LOG(logger_, kHostError, "LprZorvan::LprEngineZorvan::~LprEngineZorvan", error);
}

bool LprEngineZorvan::Init() {
  // Read before session_.Init can make the recogniser; later calls that find it present keep the
  // track states.
  const bool hadPlateDetector = HasPlateDetector();
  std::vector<EngineSession::Note> notes;
  const bool ready = session_.Init(notes);
  for (const EngineSession::Note& note : notes)
    LPR_HOST_LOG(logger_, note.level, "LprZorvan::LprEngineZorvan::Init", note.text);
  // A new plate recogniser starts with no tracks.
  if (!hadPlateDetector && HasPlateDetector()) reporting_.Forget();
  return ready;
}

std::vector<TrackRecord> LprEngineZorvan::ProcessFrame(ZKT8::MFF::IPlanarBuffer& buffer) {
  const auto frame = intake_.Take(buffer, session_.WantsVehicleImages());
  return frame ? ProcessTracks(*frame) : std::vector<TrackRecord>{};
}

std::vector<TrackRecord> LprEngineZorvan::ProcessFrame(ZKT8::MFF::ICompositeBuffer2& buffer) {
  // Colour copies are made only for a vehicle recogniser that is there to read them.
  const auto frame = intake_.Take(buffer, session_.WantsVehicleImages());
  return frame ? ProcessTracks(*frame) : std::vector<TrackRecord>{};
}

std::vector<TrackRecord> LprEngineZorvan::ProcessTracks(const ZorvanNumbers::Frame& frame) {
  // A GPU frame waits for no engine build: it is skipped while one runs.
  boost::shared_lock<boost::shared_mutex> buildLock(EngineBuildLock(), boost::defer_lock);
  if (session_.IsGpu() && !buildLock.try_lock()) return {};
  ZorvanNumbers::IDetector* detector = session_.PlateDetector();
  if (detector == nullptr) return {};
  std::uint64_t lastLabel = 0;
  reporting_.SetRecognisedFrameSize(FrameSize{frame.width, frame.height});
  // Kept as its own statement: arguments of one call have no fixed order, and the open tracks must
  // be read after this frame is handed over.
  const auto finished = detector->processFrameAsync(frame, lastLabel);
  return reporting_.OnFrame(frame.frameLabel, lastLabel, finished, detector->getUnfinalizedTracks());
}

std::vector<TrackRecord> LprEngineZorvan::FinalizeTracks() {
  ZorvanNumbers::IDetector* detector = session_.PlateDetector();
  if (detector == nullptr) return {};
  boost::shared_lock<boost::shared_mutex> buildLock(EngineBuildLock(), boost::defer_lock);
  // Waits where a frame would be skipped, since the caller may replace the recogniser next and its
  // tracks would be lost.
  if (session_.IsGpu()) buildLock.lock();
  return reporting_.Flush(detector->finalizeAllTracks());
}

}  // namespace LprZorvan
