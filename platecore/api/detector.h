#pragma once

#include <cstdint>
#include <vector>

#include "api/export.h"
#include "api/frame.h"
#include "api/geometry.h"
#include "api/track_result.h"
#include "api/unfinalized_track.h"

namespace ZorvanNumbers {

// A plate recogniser. A tracking client calls start, then per frame processFrameAsync and
// getUnfinalizedTracks, then finalizeAllTracks, stop and release.
class PLATECORE_API IDetector {
 public:
  IDetector();
  IDetector(const IDetector&) = delete;
  IDetector& operator=(const IDetector& other);  // copies nothing

  virtual ~IDetector();

  // Processes the frame before returning; answers the tracks it finished.
  virtual std::vector<TrackResult> processFrame(const Frame& frame) = 0;
  // Hands the frame to the pipeline and answers the tracks finished since the previous call;
  // `lastProcessedLabel` receives the label of the last frame the pipeline has fully processed.
  virtual std::vector<TrackResult> processFrameAsync(const Frame& frame, std::uint64_t& lastProcessedLabel) = 0;
  virtual void start() = 0;
  virtual void stop() = 0;
  // Corner points of the newest observation of each open track matched in the latest frame.
  virtual std::vector<std::vector<ZNPoint>> getActiveTrajectories() = 0;
  // The open tracks that already yield a valid record.
  virtual std::vector<UnfinalizedTrack> getUnfinalizedTracks() = 0;
  // Ended tracks that failed finalisation but moved far enough; empties their store.
  virtual std::vector<TrackResult> getMovedTracks(std::int32_t minObservations, float minPlateDiagonal,
                                                  float minTravel) = 0;
  // Waits until no frame is in flight, then finishes and answers every open track.
  virtual std::vector<TrackResult> finalizeAllTracks() = 0;
  // Has no effect in any recogniser.
  virtual void reserved() = 0;
};

}  // namespace ZorvanNumbers
