#pragma once

// Test support: a back end that answers with outputs the test builds, and rows of a character
// network's output.

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>

#include "inference/backend.h"
#include "inference/net_container.h"

namespace ZorvanNumbers {
namespace testing_support {

// Records every blob it is given and answers with what `answer` makes of it.
class ScriptedBackend : public Backend {
 public:
  using Answer = std::function<void(const cv::Mat& blob, std::vector<cv::Mat>& outputs)>;

  ScriptedBackend(NNPreferredBackend backendKind, Answer answerFn) : Backend(NetParams{}), answer(std::move(answerFn)) {
    loaded = true;
    kind = backendKind;
  }

  void forward(const cv::Mat& blob, std::vector<cv::Mat>& outputs) override {
    blobs.push_back(blob.clone());
    answer(blob, outputs);
  }

  Answer answer;
  std::vector<cv::Mat> blobs;
};

using Net = NetContainer<std::string>;

inline std::shared_ptr<Net> makeNet(int width, int height, ScriptedBackend::Answer answer,
                                    NNPreferredBackend kind = NNPreferredBackend::OPENCV,
                                    std::vector<std::string> labels = {}) {
  auto net = std::make_shared<Net>();
  net->params.width = width;
  net->params.height = height;
  net->params.channels = 1;
  net->labels = std::move(labels);
  net->backend = std::make_shared<ScriptedBackend>(kind, std::move(answer));
  return net;
}

inline ScriptedBackend& scripted(Net& net) { return static_cast<ScriptedBackend&>(*net.backend); }

// "0".."9", "A".."Z", "@".
inline std::vector<std::string> characterLabels() {
  std::vector<std::string> labels;
  for (char c = '0'; c <= '9'; ++c) labels.emplace_back(1, c);
  for (char c = 'A'; c <= 'Z'; ++c) labels.emplace_back(1, c);
  labels.emplace_back("@");
  return labels;
}

// Class index of a label character.
inline int classOf(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'Z') return 10 + (c - 'A');
  return 36;
}

// One output row of a character network with `positions` positions: every position absent
// (presence logit -20) with flat class logits until set.
struct TextRow {
  explicit TextRow(int positions) : P(positions), values(static_cast<size_t>(positions) * 38, 0.0f) {
    for (int j = 0; j < P; ++j) values[static_cast<size_t>(j)] = -20.0f;
  }

  float& presence(int j) { return values[static_cast<size_t>(j)]; }
  float& logit(int j, int k) {
    return values[static_cast<size_t>(P) + static_cast<size_t>(j) * 37 + static_cast<size_t>(k)];
  }

  // Position j present, class `symbol` at probability 1.0 (in float).
  TextRow& sure(int j, char symbol) {
    presence(j) = 20.0f;
    logit(j, classOf(symbol)) = 100.0f;
    return *this;
  }

  // Positions first..last present, all `symbol`.
  TextRow& run(int first, int last, char symbol) {
    for (int j = first; j <= last; ++j) sure(j, symbol);
    return *this;
  }

  // Position j present with the given class probabilities; the classes not named share the rest.
  TextRow& likely(int j, const std::vector<std::pair<char, float>>& probabilities) {
    presence(j) = 20.0f;
    float named = 0.0f;
    for (const auto& entry : probabilities) named += entry.second;
    const float rest = (1.0f - named) / static_cast<float>(37 - probabilities.size());
    for (int k = 0; k < 37; ++k) logit(j, k) = std::log(rest);
    for (const auto& entry : probabilities) logit(j, classOf(entry.first)) = std::log(entry.second);
    return *this;
  }

  cv::Mat mat() const {
    return cv::Mat(1, static_cast<int>(values.size()), CV_32F, const_cast<float*>(values.data())).clone();
  }

  int P;
  std::vector<float> values;
};

}  // namespace testing_support
}  // namespace ZorvanNumbers
