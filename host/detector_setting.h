#pragma once
// A named detector setting given on the command line, typed as the detector expects it, and its delivery
// through the detector's sync adjuster.

#include <cstdint>
#include <string>

#include "zkt8/sync_adjuster.h"

namespace ZorvanHost {

enum class SettingType { Text, Int, Double, Bool };

struct DetectorSetting {
  std::string name;
  SettingType type = SettingType::Text;
  std::string text;  // the value as given
  int32_t intValue = 0;
  double doubleValue = 0.0;
  bool boolValue = false;
};

// The type the licence-plate detectors take a setting in; Text for names they take as text or do not know.
SettingType KnownSettingType(const std::string& name);

// "NAME=VALUE" or "NAME:TYPE=VALUE" with TYPE one of text, int, double, bool. Without a type the setting takes
// its known type. Ints are decimal and fit 32 bits; doubles are finite; bools are true, false, 1 or 0.
// Throws UsageError naming the fault.
DetectorSetting ParseDetectorSetting(const std::string& argument);

// Hands the setting to the detector; the detector's result code.
int32_t ApplyDetectorSetting(ZKT8::ISyncAdjuster& adjuster, const DetectorSetting& setting);

}  // namespace ZorvanHost
