#include "lpr_engine.h"

#include <boost/thread/locks.hpp>

namespace LprZorvan {

LprEngineZorvan::LprEngineZorvan(ZKT8::ILogger* logger, const std::shared_ptr<DetectorConfig>& config)
    : session_(logger, config), intake_(logger, config), reporting_(logger, config, session_, intake_.RecentFrames()) {}

bool LprEngineZorvan::Init() {
  const bool hadPlateDetector = HasPlateDetector();
  const bool ready = session_.Init();
  // A new plate recogniser starts with no tracks.
  if (!hadPlateDetector && HasPlateDetector()) reporting_.Forget();
  return ready;
}

std::vector<TrackRecord> LprEngineZorvan::ProcessFrame(ZKT8::MFF::IPlanarBuffer& buffer) {
  const auto frame = intake_.Take(buffer);
  return frame ? ProcessTracks(*frame) : std::vector<TrackRecord>{};
}

std::vector<TrackRecord> LprEngineZorvan::ProcessFrame(ZKT8::MFF::ICompositeBuffer2& buffer) {
  const auto frame = intake_.Take(buffer);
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
  const auto finished = detector->processFrameAsync(frame, lastLabel);
  return reporting_.OnFrame(frame.frameLabel, finished, detector->getUnfinalizedTracks());
}

std::vector<TrackRecord> LprEngineZorvan::FinalizeTracks() {
  ZorvanNumbers::IDetector* detector = session_.PlateDetector();
  if (detector == nullptr) return {};
  boost::shared_lock<boost::shared_mutex> buildLock(EngineBuildLock(), boost::defer_lock);
  if (session_.IsGpu()) buildLock.lock();
  return reporting_.Flush(detector->finalizeAllTracks());
}

}  // namespace LprZorvan
