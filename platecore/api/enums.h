#pragma once

#include <cstdint>

namespace ZorvanNumbers {

// Inference back end asked for when networks are loaded.
enum class NNPreferredBackend : std::int32_t {
  NVIDIA = 0,  // TensorRT on an NVIDIA GPU
  OPENVINO = 1,
  SYNET = 2,   // the Synet CPU engine
  OPENCV = 3,  // OpenCV's DNN module
  HUAWEI = 4,
};

// Which plate recogniser a builder makes.
enum class RecognizerType : std::int32_t {
  SINGLE = 0,
  SINGLE_FAST = 1,
  TRACKING_CPU = 2,
  TRACKING_GPU = 3,
  TRACKING_HUAWEI = 4,
};

// Direction of travel of a plate in the image over its track.
enum class VehicleDirection : std::int32_t {
  UNDEFINED = 0,
  DOWNWARD = 1,
  UPWARD = 2,
};

// Russian plate layout, 1 to 29; 0 for texts outside the known layouts and for every other country.
// The values have no names and are used as numbers: RussianNumberType{5}, static_cast<int>(type).
enum class RussianNumberType : std::int32_t {};

// Highest RussianNumberType value.
constexpr std::int32_t kRussianNumberTypeMax = 29;

// Values of VehicleInfo::vehicleClass.
enum class VehicleClassId : std::int32_t {
  Unknown = 0,
  Car = 1,
  Truck = 2,
  Bus = 3,
  LightCommercialVehicle = 4,
  Motorcycle = 5,
};

}  // namespace ZorvanNumbers
