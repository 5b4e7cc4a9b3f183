/*
 * Holds the fixed list of group names and checks a group text by splitting it at commas and
 * looking up each part.
 */
#include "ZktFramework/detector_groups.h"

#include <algorithm>

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>

namespace ZKT8 {
namespace Framework {

const std::vector<std::string>& DetectorGroupNames() {
  static const std::vector<std::string> names = {
      "MotionDetector",
      "Tracker",
      "FaceDetector",
      "SituationDetector",
      "LprDetector",
      "VehicleDetector",
      "AudioDetector",
      "FireDetector",
      "VideoQualityDetector",
      "Counter",
      "SceneChangeDetector",
      "TemperatureDetector",
      "GeoPosition",
      "Mask",
      "AIDetector",
      "Segmentation",
      "FeatureExtractor",
      "PoseEstimation",
      "System",
      "FaceEvasionDetector",
      "NoDetector",
      "PrivacyDetector",
  };
  return names;
}

bool IsValidDetectorGroup(const std::string& group) {
  std::vector<std::string> parts;
  // Without compression, neighbouring commas yield empty parts, which match no name:
  // "Tracker,Mask" passes, while "Tracker,,Mask" and "Tracker," fail. An empty text gives one
  // empty part and fails too, so all_of never sees an empty list.
  boost::algorithm::split(parts, group, boost::algorithm::is_any_of(","), boost::algorithm::token_compress_off);
  const std::vector<std::string>& names = DetectorGroupNames();
  return std::all_of(parts.begin(), parts.end(), [&names](const std::string& part) {
    return std::find(names.begin(), names.end(), part) != names.end();
  });
}

}  // namespace Framework
}  // namespace ZKT8
