#pragma once

// What the TensorRT engine cache could not keep on disk.

#include "api/export.h"

#include <cstdint>

namespace ZorvanNumbers {

// How many built engines could not be saved as engine files (a full disk, a cache directory that
// cannot be written) since the library was loaded. Each such engine was logged at level 0 with its
// file and the cause, and is used from memory all the same. A caller that must know whether its
// builds reached the disk compares the count before and after them.
PLATECORE_API std::uint64_t engineFilesNotSaved();

}  // namespace ZorvanNumbers
