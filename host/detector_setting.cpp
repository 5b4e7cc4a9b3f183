/*
 * Turns a command-line argument into a typed setting and hands it to the detector.
 * ParseDetectorSetting splits the argument, takes the type from the text or from the table of
 * known names, and fills the one value field that belongs to that type. ApplyDetectorSetting later
 * picks the SetValue overload by the same type, so type and value field must agree.
 */
#include "detector_setting.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>

#include "host_error.h"

namespace ZorvanHost {

namespace {

const std::map<std::string, SettingType>& KnownTypes() {
  static const std::map<std::string, SettingType> types = {
      {"minPlateAR", SettingType::Int},
      {"forceReportTimeout", SettingType::Int},
      {"numOfThreads", SettingType::Int},
      {"FrameScale", SettingType::Int},
      {"SpeedCalcCalibAreaWidth", SettingType::Double},
      {"SpeedCalcCalibAreaHeight", SettingType::Double},
      {"enableVehicleRecognition", SettingType::Bool},
  };
  return types;
}

SettingType TypeNamed(const std::string& type, const std::string& argument) {
  if (type == "text") {
    return SettingType::Text;
  }
  if (type == "int") {
    return SettingType::Int;
  }
  if (type == "double") {
    return SettingType::Double;
  }
  if (type == "bool") {
    return SettingType::Bool;
  }
  throw UsageError("unknown setting type '" + type + "' in '" + argument + "' (text, int, double or bool)");
}

}  // namespace

SettingType KnownSettingType(const std::string& name) {
  const auto found = KnownTypes().find(name);
  return found == KnownTypes().end() ? SettingType::Text : found->second;
}

DetectorSetting ParseDetectorSetting(const std::string& argument) {
  // The first equals sign splits the argument, so a value may contain more of them: "a=b=c" sets a
  // to "b=c".
  const size_t equals = argument.find('=');
  if (equals == std::string::npos || equals == 0) {
    throw UsageError("a setting is NAME=VALUE or NAME:TYPE=VALUE, not '" + argument + "'");
  }
  DetectorSetting setting;
  std::string name = argument.substr(0, equals);
  // Only the part before the equals sign is searched, so colons in a value are kept.
  const size_t colon = name.find(':');
  if (colon != std::string::npos) {
    // The type is read before resize cuts it off the name. It overrides the table:
    // "FrameScale:text=2" stays text.
    setting.type = TypeNamed(name.substr(colon + 1), argument);
    name.resize(colon);
  } else {
    setting.type = KnownSettingType(name);
  }
  // Catches ":int=5", which passes the first check because its equals sign is not at the start.
  if (name.empty()) {
    throw UsageError("a setting needs a name: '" + argument + "'");
  }
  setting.name = name;
  setting.text = argument.substr(equals + 1);
  const std::string& value = setting.text;
  const auto bad = [&](const char* expected) {
    return UsageError("the setting " + name + " takes " + expected + ", not '" + value + "'");
  };
  switch (setting.type) {
    case SettingType::Text:
      break;
    case SettingType::Int: {
      char* end = nullptr;
      // strtoll reports overflow through errno but never clears it, so an old error would look
      // like a new one.
      errno = 0;
      const long long parsed = value.empty() ? 0 : std::strtoll(value.c_str(), &end, 10);
      // Emptiness is tested first because end is still null then. "12x" fails at the x, and
      // 3000000000 fits a long long but exceeds 2147483647.
      if (value.empty() || *end != '\0' || errno == ERANGE || parsed < std::numeric_limits<int32_t>::min() ||
          parsed > std::numeric_limits<int32_t>::max()) {
        throw bad("a 32-bit whole number");
      }
      setting.intValue = static_cast<int32_t>(parsed);
      break;
    }
    case SettingType::Double: {
      char* end = nullptr;
      const double parsed = value.empty() ? 0.0 : std::strtod(value.c_str(), &end);
      // The finite check refuses "inf" and "nan", and also "1e999", which overflows to infinity.
      if (value.empty() || *end != '\0' || !std::isfinite(parsed)) {
        throw bad("a finite number");
      }
      setting.doubleValue = parsed;
      break;
    }
    case SettingType::Bool:
      if (value == "true" || value == "1") {
        setting.boolValue = true;
      } else if (value == "false" || value == "0") {
        setting.boolValue = false;
      } else {
        throw bad("true, false, 1 or 0");
      }
      break;
  }
  return setting;
}

int32_t ApplyDetectorSetting(ZKT8::ISyncAdjuster& adjuster, const DetectorSetting& setting) {
  const char* name = setting.name.c_str();
  switch (setting.type) {
    case SettingType::Int:
      return adjuster.SetValue(name, setting.intValue);
    case SettingType::Double:
      return adjuster.SetValue(name, setting.doubleValue);
    case SettingType::Bool:
      return adjuster.SetValue(name, setting.boolValue);
    case SettingType::Text:
      // Text leaves the switch for the string overload below.
      break;
  }
  return adjuster.SetValue(name, setting.text.c_str());
}

}  // namespace ZorvanHost
