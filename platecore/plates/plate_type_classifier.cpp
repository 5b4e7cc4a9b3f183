/*
 * Two rounds of batched inference turn equalised plate images into raw text output. The first
 * scores the type of every plate, the second runs once per group of plates that share a best type.
 * Results find their way back by position alone: row n of an output belongs to image n of its
 * batch, so images and indices must be collected in the same order.
 */
#include "plates/plate_type_classifier.h"

#include <map>
#include <utility>

#include <opencv2/dnn.hpp>

#include "api/global_logger.h"
#include "plates/plate_type_mapping.h"

namespace ZorvanNumbers {

namespace {

cv::Mat blobOf(const std::vector<cv::Mat>& images, const NetContainer<std::string>& net) {
  return cv::dnn::blobFromImages(images, 1.0 / 255, cv::Size(net.params.width, net.params.height), cv::Scalar(), false,
                                 false, CV_32F);
}

// The first output of a forward pass as `rows` rows of 32-bit floats.
cv::Mat outputRows(const std::vector<cv::Mat>& outputs, size_t rows, const char* network) {
  // The values must divide evenly among the plates: 352 values for 4 plates give rows of 88, while
  // 350 are refused.
  if (outputs.empty() || outputs[0].type() != CV_32F || outputs[0].total() == 0 || outputs[0].total() % rows != 0)
    logAndThrow(std::string(network) + " network gave " + std::to_string(outputs.empty() ? 0 : outputs[0].total()) +
                " values for " + std::to_string(rows) + " plates");
  // Changing the row count with reshape needs one unbroken block of memory, so an output with gaps
  // is copied first.
  const cv::Mat values = outputs[0].isContinuous() ? outputs[0] : outputs[0].clone();
  return values.reshape(1, static_cast<int>(rows));
}

}  // namespace

void classifyPlateTypes(std::vector<RecognizedPlate>& plates, NetContainer<std::string>& typeNet,
                        const TextNetworks& ocrNets, const std::vector<PlateCountry>& allowedCountries) {
  if (plates.empty()) return;

  std::vector<cv::Mat> images;
  images.reserve(plates.size());
  for (const RecognizedPlate& plate : plates) images.push_back(plate.equalizedPlate);
  std::vector<cv::Mat> outputs;
  typeNet.forward(blobOf(images, typeNet), outputs);
  const cv::Mat scores = outputRows(outputs, plates.size(), "Plate type");

  std::map<int, std::vector<size_t>> groups;
  for (size_t i = 0; i < plates.size(); ++i) {
    std::vector<std::pair<int, float>> classScores;
    classScores.reserve(static_cast<size_t>(scores.cols));
    const float* row = scores.ptr<float>(static_cast<int>(i));
    // The column number is the class index, and filterPlateTypeScores relies on the pairs standing
    // in that order.
    for (int j = 0; j < scores.cols; ++j) classScores.emplace_back(j, row[j]);
    filterPlateTypeScores(plates[i].typeScores, classScores, allowedCountries);
    const int type = bestScoreIndex(plates[i].typeScores);
    if (type != 0) groups[type].push_back(i);
  }

  for (const auto& group : groups) {
    const std::shared_ptr<NetContainer<std::string>> net =
        plateTextNetwork(ocrNets, group.first) ? ocrNets[static_cast<size_t>(group.first)] : nullptr;
    if (!net) continue;
    std::vector<cv::Mat> groupImages;
    for (size_t i : group.second) groupImages.push_back(plates[i].equalizedPlate);
    std::vector<cv::Mat> groupOutputs;
    net->forward(blobOf(groupImages, *net), groupOutputs);
    const cv::Mat rows = outputRows(groupOutputs, group.second.size(), "Character");
    // The clone gives a plate its own memory, so decoding one row in place cannot disturb another
    // or keep the whole batch alive.
    for (size_t n = 0; n < group.second.size(); ++n)
      plates[group.second[n]].ocrOutput = rows.row(static_cast<int>(n)).clone();
  }
}

}  // namespace ZorvanNumbers
