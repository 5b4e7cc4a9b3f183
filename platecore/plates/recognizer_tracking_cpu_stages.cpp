// The network stages of the CPU tracking recogniser: plate detection, corner refinement and warp, and
// reading (plate types, text, the inverted-plate retry).
#include "plates/recognizer_tracking_cpu.h"

#include <opencv2/imgproc.hpp>

#include "api/rect_utils.h"
#include "diagnostics/benchmark_scope.h"
#include "diagnostics/datasets_saver.h"
#include "image/gpu_image_buffer.h"
#include "image/tuning_constants.h"
#include "inference/nn_list.h"
#include "plates/dataset_observation.h"
#include "plates/plate_corner_refiner.h"
#include "plates/plate_region_detection.h"
#include "plates/plate_text_reader.h"
#include "plates/plate_type_classifier.h"
#include "plates/recognized_plate_builder.h"

namespace ZorvanNumbers {

namespace {

// Pixels kept free along each side of the image. On a 640 x 480 image a plate may span columns 2
// to 637 and rows 2 to 477.
constexpr int kBorderMargin = 2;
const cv::Size kWarpSize(200, 50);

}  // namespace

std::vector<cv::Rect> RecognizerTrackingCPU::detectPlates(const cv::Mat& detectionImage,
                                                          const std::vector<cv::Rect>& regions) {
  ZBenchmark::Scope scope("detection");
  return detectPlatesInRegions(detectionImage, regions, nets().plateDetectorNet);
}

// Detections pass through corner refinement to become warped plates. The result can be shorter
// than detections, so an index into it doesn't point back to a detection.
std::vector<RecognizedPlate> RecognizerTrackingCPU::recognizePlates(const cv::Mat& grey,
                                                                    const std::vector<cv::Rect>& detections) {
  ZBenchmark::Scope scope("recognition");
  std::vector<std::vector<cv::Point2f>> corners;
  std::vector<cv::Rect> refined;
  refinePlateCorners(grey, GpuImageBuffer(), nets().fourPointsNet, detections, corners, refined,
                     plateCornerRefinementRounds());
  const cv::Rect inner(kBorderMargin, kBorderMargin, grey.cols - 2 * kBorderMargin, grey.rows - 2 * kBorderMargin);
  std::vector<RecognizedPlate> plates;
  // Corner sets are paired with detections by index; the second bound covers a refiner result with
  // fewer entries.
  for (std::size_t i = 0; i < detections.size() && i < corners.size(); ++i) {
    const cv::Rect bounds = cornerBoundingRect(corners[i]);
    // The intersection equals bounds only when the rectangle lies wholly within inner, so a plate
    // that reaches into the margin is dropped before it is built.
    if ((bounds & inner) != bounds) continue;
    RecognizedPlate plate;
    buildRecognizedPlate(plate, detections[i], grey, corners[i], datasetsSaver_ != nullptr, kWarpSize);
    plates.push_back(std::move(plate));
  }
  return plates;
}

void RecognizerTrackingCPU::readPlates(std::vector<RecognizedPlate>& plates) {
  NNList& list = nets();
  // Types are classified for the whole batch first, then each plate is read on its own.
  classifyPlateTypes(plates, list.plateTypeNet, list.ocrNets, countries_);
  for (RecognizedPlate& plate : plates) {
    recognizePlateText(list.ocrNets, plate);
    // This sits between the first reading and the inverted retry, so the check sees the first
    // reading's outcome, whatever the retry makes of the plate afterwards.
    if (datasetsSaver_ && plate.hasNoRawText()) datasetsSaver_->addPlatePoints(toPlateObservation(plate));
    recognizeInvertedPlate(list.ocrNets, plate);
  }
}

}  // namespace ZorvanNumbers
