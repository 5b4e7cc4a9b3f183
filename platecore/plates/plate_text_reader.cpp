/*
 * Picks the character network for the type chosen from a plate's scores, decodes the output stored
 * in the plate and fits the text to the country's layout. For two of the types, a plate still
 * without text gets a second attempt: its inverted image goes through the same network, and the
 * new output replaces the stored one and takes the same path.
 */
#include "plates/plate_text_reader.h"

#include <opencv2/dnn.hpp>

#include "api/global_logger.h"
#include "plates/plate_layout.h"
#include "plates/plate_text_decoder.h"
#include "plates/plate_type_mapping.h"

namespace ZorvanNumbers {

namespace {

constexpr int kRussianOneLine = 13;
constexpr int kRussianTwoLine = 14;

}  // namespace

// Null stands for a type out of range, an empty slot or a network that is not loaded; both callers
// then return without changing the plate.
NetContainer<std::string>* plateTextNetwork(const TextNetworks& ocrNets, int plateType) {
  if (plateType < 0 || static_cast<size_t>(plateType) >= ocrNets.size()) return nullptr;
  NetContainer<std::string>* net = ocrNets[static_cast<size_t>(plateType)].get();
  if (!net || !net->backend || !net->backend->loaded) return nullptr;
  return net;
}

void recognizePlateText(const TextNetworks& ocrNets, RecognizedPlate& plate) {
  const int type = bestScoreIndex(plate.typeScores);
  if (type == 0) return;
  const NetContainer<std::string>* net = plateTextNetwork(ocrNets, type);
  if (!net || plate.ocrOutput.empty()) return;

  checkPlateTextRows(plate.ocrOutput, plate.ocrOutput.total(), net->params.width);

  std::string text;
  float* row = plate.ocrOutput.ptr<float>();
  decodePlateText(*net, row, type, plate.charBoxes, plate.charScores, plate.warpedPlate, text);
  // Has to follow decoding, which turned the row from logits into the probabilities compared here.
  applyPlateLayout(type, net->params.width, net->labels, row, text, plate.charScores);
  plate.setText(text);
}

void recognizeInvertedPlate(const TextNetworks& ocrNets, RecognizedPlate& plate) {
  if (!plate.rawText().empty()) return;
  const int type = bestScoreIndex(plate.typeScores);
  if (type != kRussianOneLine && type != kRussianTwoLine) return;
  NetContainer<std::string>* net = plateTextNetwork(ocrNets, type);
  if (!net) return;

  cv::Mat inverted;
  cv::subtract(cv::Scalar::all(255), plate.equalizedPlate, inverted);
  const cv::Mat blob = cv::dnn::blobFromImage(inverted, 1.0 / 255, cv::Size(net->params.width, net->params.height),
                                              cv::Scalar(), false, false, CV_32F);
  std::vector<cv::Mat> outputs;
  net->forward(blob, outputs);
  if (outputs.empty()) logAndThrow("Character network gave no output");
  // Non-continuous output is cloned because checkPlateTextRows would reject it.
  plate.ocrOutput = outputs[0].isContinuous() ? outputs[0] : outputs[0].clone();

  recognizePlateText(ocrNets, plate);
  // When the inverted image gives no text either, the flag is left as it was, but the new output
  // stays in the plate.
  if (!plate.rawText().empty()) plate.inverse = true;
}

}  // namespace ZorvanNumbers
