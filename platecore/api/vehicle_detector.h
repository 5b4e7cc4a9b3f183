#pragma once

#include <vector>

#include "api/export.h"
#include "api/frame.h"
#include "api/unfinalized_track.h"
#include "api/vehicle_track.h"

namespace ZorvanNumbers {

// Detects and follows vehicles and ties plate tracks to them.
class PLATECORE_API IVehicleDetector {
 public:
  IVehicleDetector();
  IVehicleDetector(const IVehicleDetector& other);
  IVehicleDetector& operator=(const IVehicleDetector& other);  // copies nothing

  virtual ~IVehicleDetector();

  // Follows vehicles in the frame and ties the plate recogniser's open tracks to them.
  virtual std::vector<VehicleTrack> processFrame(const Frame& frame,
                                                 const std::vector<UnfinalizedTrack>& plateTracks) = 0;
  // Ends every vehicle track and answers them.
  virtual std::vector<VehicleTrack> finalizeAllTracks() = 0;
  // The running vehicle tracks, without ending them.
  virtual std::vector<VehicleTrack> getCurrentTracks() = 0;
};

}  // namespace ZorvanNumbers
