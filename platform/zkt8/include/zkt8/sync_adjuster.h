#pragma once
// Named values set on a host or plug-in object.

#include <cstdint>

#include "zkt8/contract.h"

namespace ZKT8 {

struct ISyncAdjuster : IContract {
  virtual int32_t SetValue(const char* name, const char* value) = 0;
  virtual int32_t SetValue(const char* name, double value) = 0;
  virtual int32_t SetValue(const char* name, int32_t value) = 0;
  virtual int32_t SetValue(const char* name, bool value) = 0;
};

}  // namespace ZKT8
