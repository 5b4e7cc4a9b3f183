/*
 * Keeps the views of one followed vehicle, the index of the best one and the id of its plate
 * track. The index is stored unchecked and tested on reading.
 */
#include "api/vehicle_track.h"

namespace ZorvanNumbers {

VehicleTrack::VehicleTrack() : trackVehicleId_(0), trackResultId_(0), bestVehicleIndex_(0), isMotorcycle_(false) {}

VehicleTrack::VehicleTrack(std::int32_t trackVehicleId, std::int32_t trackResultId,
                           const std::vector<Vehicle>& vehicles, std::int32_t bestVehicleIndex, bool isMotorcycle)
    : trackVehicleId_(trackVehicleId),
      trackResultId_(trackResultId),
      vehicles_(vehicles),
      bestVehicleIndex_(bestVehicleIndex),
      isMotorcycle_(isMotorcycle) {}

VehicleTrack::VehicleTrack(const VehicleTrack& other) = default;
VehicleTrack& VehicleTrack::operator=(const VehicleTrack& other) = default;
VehicleTrack::~VehicleTrack() = default;

std::int32_t VehicleTrack::trackVehicleId() const { return trackVehicleId_; }
std::int32_t VehicleTrack::trackResultId() const { return trackResultId_; }
const std::vector<Vehicle>& VehicleTrack::vehicles() const { return vehicles_; }

// Vehicle has no default constructor, so the fallback is spelled out. An index of 3 with three
// views is already outside and gives the zero box.
Vehicle VehicleTrack::bestVehicle() const {
  if (bestVehicleIndex_ < 0 || static_cast<std::size_t>(bestVehicleIndex_) >= vehicles_.size()) {
    return Vehicle(0, ZNRect{0, 0, 0, 0});
  }
  return vehicles_[static_cast<std::size_t>(bestVehicleIndex_)];
}

bool VehicleTrack::isMotorcycle() const { return isMotorcycle_; }
// Only -1 means no plate; 0 counts as a real track id, so code that builds a track without a plate
// must pass -1.
bool VehicleTrack::hasTrackLicensePlate() const { return trackResultId_ != -1; }

}  // namespace ZorvanNumbers
