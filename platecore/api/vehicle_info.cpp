/*
 * Builds the joined label in one reserved buffer, so the appends need not reallocate.
 */
#include "api/vehicle_info.h"

namespace ZorvanNumbers {

std::string VehicleInfo::brandModel() const {
  std::string text;
  text.reserve(brand.size() + 1 + model.size());
  text.append(brand).append(1, ' ').append(model);
  return text;
}

}  // namespace ZorvanNumbers
