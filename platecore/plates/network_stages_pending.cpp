// The recognisers' network stages until the plate reading stages are in the tree: every call fails
// clearly. Replaced by recognizer_tracking_cpu_stages.cpp and single_image_reader.cpp.
#include "api/global_logger.h"
#include "plates/recognizer_tracking_cpu.h"
#include "plates/single_image_reader.h"

namespace ZorvanNumbers {

namespace {

[[noreturn]] void notBuilt() { logAndThrow("Plate reading stages are not built yet"); }

}  // namespace

std::vector<cv::Rect> RecognizerTrackingCPU::detectPlates(const cv::Mat&, const std::vector<cv::Rect>&) { notBuilt(); }
std::vector<RecognizedPlate> RecognizerTrackingCPU::recognizePlates(const cv::Mat&, const std::vector<cv::Rect>&) {
  notBuilt();
}
void RecognizerTrackingCPU::readPlates(std::vector<RecognizedPlate>&) { notBuilt(); }
std::vector<PlateCandidate> readPlatesInImage(NNList&, const std::vector<PlateCountry>&, const cv::Mat&, std::uint64_t,
                                              std::uint64_t, bool) {
  notBuilt();
}

}  // namespace ZorvanNumbers
