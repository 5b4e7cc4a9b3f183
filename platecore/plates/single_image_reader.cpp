/*
 * Runs the whole reading chain on one image in a single call. Rectangles from the detector become
 * corner sets, then warped plates, and the type and text stages fill in those same plate objects
 * before the filter copies out the accepted ones. The stages depend on each other's results, so
 * their order is fixed.
 */
#include "plates/single_image_reader.h"

#include <algorithm>
#include <cstddef>

#include "image/gpu_image_buffer.h"
#include "image/tuning_constants.h"
#include "inference/nn_list.h"
#include "plates/plate_corner_refiner.h"
#include "plates/plate_region_detection.h"
#include "plates/plate_text_reader.h"
#include "plates/plate_type_classifier.h"
#include "plates/plate_type_mapping.h"
#include "plates/recognized_plate_builder.h"

namespace ZorvanNumbers {

namespace {

constexpr std::size_t kMinCharacters = 4;
const cv::Size kWarpSize(200, 50);

}  // namespace

std::vector<PlateCandidate> readPlatesInImage(NNList& nets, NetContainer<std::string>& detector,
                                              const std::vector<PlateCountry>& countries, const cv::Mat& grey,
                                              std::uint64_t label, std::uint64_t frameIndex, bool keepFrame) {
  const std::vector<cv::Rect> regions{cv::Rect(0, 0, grey.cols, grey.rows)};
  const std::vector<cv::Rect> detections = detectPlatesInRegions(grey, regions, detector);

  std::vector<std::vector<cv::Point2f>> corners;
  std::vector<cv::Rect> refined;
  refinePlateCorners(grey, GpuImageBuffer(), nets.fourPointsNet, detections, corners, refined,
                     plateCornerRefinementRounds());

  // Sized to the shorter list, so each index is valid in both detections and corners.
  std::vector<RecognizedPlate> plates(std::min(detections.size(), corners.size()));
  for (std::size_t i = 0; i < plates.size(); ++i) {
    buildRecognizedPlate(plates[i], detections[i], grey, corners[i], keepFrame, kWarpSize);
  }

  classifyPlateTypes(plates, nets.plateTypeNet, nets.ocrNets, countries);
  std::vector<PlateCandidate> accepted;
  for (RecognizedPlate& plate : plates) {
    recognizePlateText(nets.ocrNets, plate);
    recognizeInvertedPlate(nets.ocrNets, plate);
    // The filter comes after the inverted retry, so a plate is judged on its final text. A text of
    // three bytes is dropped; one of four stays if its best score is not at index 0.
    if (plate.text().size() < kMinCharacters || bestScoreIndex(plate.typeScores) == 0) continue;
    plate.frameLabel = label;
    plate.frameIndex = frameIndex;
    // Only the PlateCandidate part is copied; what RecognizedPlate adds to it is released with the
    // local vector.
    accepted.push_back(static_cast<const PlateCandidate&>(plate));
  }
  return accepted;
}

}  // namespace ZorvanNumbers
