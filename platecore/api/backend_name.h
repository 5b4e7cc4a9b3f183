#pragma once

#include "api/enums.h"
#include "api/export.h"

#include <string>

namespace ZorvanNumbers {

// "NVIDIA", "OPENVINO", "SYNET", "OPENCV", "HUAWEI"; "UNKNOWN" for any other value.
PLATECORE_API std::string getBackendName(NNPreferredBackend backend);

}  // namespace ZorvanNumbers
