#pragma once

#include <cstdint>
#include <vector>

#include "api/export.h"
#include "api/vehicle.h"

namespace ZorvanNumbers {

// A followed vehicle. Copy-only: moving a record copies it.
class PLATECORE_API VehicleTrack {
 public:
  VehicleTrack();  // every field zero, so hasTrackLicensePlate() is true
  VehicleTrack(std::int32_t trackVehicleId, std::int32_t trackResultId, const std::vector<Vehicle>& vehicles,
               std::int32_t bestVehicleIndex, bool isMotorcycle);
  VehicleTrack(const VehicleTrack& other);
  VehicleTrack& operator=(const VehicleTrack& other);
  ~VehicleTrack();

  std::int32_t trackVehicleId() const;
  std::int32_t trackResultId() const;  // trackId of the tied plate track, -1 when none
  const std::vector<Vehicle>& vehicles() const;
  // The best view; a box (0, 0, 0, 0) with label 0 when there are none or the stored index is outside.
  Vehicle bestVehicle() const;
  bool isMotorcycle() const;
  bool hasTrackLicensePlate() const;  // trackResultId() != -1

 private:
  std::int32_t trackVehicleId_;
  std::int32_t trackResultId_;
  std::vector<Vehicle> vehicles_;
  std::int32_t bestVehicleIndex_;
  bool isMotorcycle_;
};

}  // namespace ZorvanNumbers
