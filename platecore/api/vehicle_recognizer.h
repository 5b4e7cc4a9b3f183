#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "api/enums.h"
#include "api/export.h"
#include "api/frame.h"
#include "api/geometry.h"
#include "api/plate_country.h"
#include "api/vehicle_info.h"

namespace ZorvanNumbers {

// Vehicle attributes around a plate (quadrangle operations) or in a vehicle rectangle.
// The quadrangle operations take the plate's corner points, a flag asking the recogniser to locate the
// corners itself inside their bounding rectangle, and the country, two-line flag and plate type that fix
// the plate's physical size.
class PLATECORE_API IVehicleRecognizer {
 public:
  IVehicleRecognizer();
  IVehicleRecognizer(const IVehicleRecognizer& other);
  IVehicleRecognizer& operator=(const IVehicleRecognizer& other);  // copies nothing

  virtual ~IVehicleRecognizer();

  // Make and model, best candidates first; empty when nothing was found.
  virtual std::vector<VehicleCandidate> recognizeBrandModelOnQuadrangle(const Frame& frame,
                                                                        const std::vector<ZNPoint>& points,
                                                                        bool locatePlate, PlateCountry country,
                                                                        bool doubleLine,
                                                                        RussianNumberType plateType) = 0;
  virtual std::vector<VehicleCandidate> recognizeBrandModelOnRect(const Frame& frame, const ZNRect& rect) = 0;
  // One of the names of the colour list.
  virtual std::string recognizeColorOnQuadrangle(const Frame& frame, const std::vector<ZNPoint>& points,
                                                 bool locatePlate, PlateCountry country, bool doubleLine,
                                                 RussianNumberType plateType) = 0;
  virtual std::string recognizeColorOnRect(const Frame& frame, const ZNRect& rect) = 0;
  // Headlights status of the vehicle carrying the plate.
  virtual std::int32_t recognizeHeadlights(const Frame& frame, const std::vector<ZNPoint>& points, bool locatePlate,
                                           PlateCountry country, bool doubleLine, RussianNumberType plateType) = 0;
};

}  // namespace ZorvanNumbers
