/*
 * Loads one Synet runner per configured batch size and spreads a blob of any length over them. The
 * constructor reads both files once and builds the runners from the same bytes. chunks plans which
 * runner takes which images, and the forward methods follow that plan, joining the results in
 * image order. Runners keep their last output, so its values are copied out before the same runner
 * is used again.
 */
#include "inference/synet_backend.h"

#include "api/file_utils.h"
#include "api/global_logger.h"

namespace ZorvanNumbers {

namespace {

// The matrix header merely borrows the vector's memory; clone gives the result memory of its own,
// which must outlast the vector.
cv::Mat column(const std::vector<float>& values) {
  return cv::Mat(static_cast<int>(values.size()), 1, CV_32F, const_cast<float*>(values.data())).clone();
}

}  // namespace

SynetBackend::SynetBackend(const NetParams& netParams) : Backend(netParams) {
  const std::string folder = joinPath(params.networksDir, "synet");
  const std::string modelPath = joinPath(folder, params.name + ".xml");
  const std::string weightsPath = joinPath(folder, params.name + ".bin");
  if (!fileExists(modelPath) || !fileExists(weightsPath)) return;

  // Synet takes the texts zero-terminated, the terminator counted in their lengths.
  std::string model = networkFile("synet/" + params.name + ".xml");
  model.push_back('\0');
  std::string weights = networkFile("synet/" + params.name + ".bin");
  weights.push_back('\0');

  bool ready = !params.synetBatchSizes.empty();
  for (const std::int32_t batch : params.synetBatchSizes) {
    SynetRunner runner;
    try {
      // init stands before && so that it runs for every batch size even after one was declined; a
      // single false leaves the back end unloaded.
      ready = runner.init(model, weights, 1, batch) && ready;
    } catch (const std::exception& error) {
      // A damaged network is refused by name rather than replaced by another back end.
      logAndThrow("Synet network " + modelPath + " cannot be loaded: " + error.what());
    }
    runners.emplace_back(runner, batch);
  }
  if (ready) {
    loaded = true;
    kind = NNPreferredBackend::SYNET;
  }
}

std::vector<std::pair<std::size_t, std::int32_t>> SynetBackend::chunks(const cv::Mat& blob, std::int32_t first) const {
  std::vector<std::pair<std::size_t, std::int32_t>> result;
  const std::int32_t count = blob.dims > 0 ? blob.size[0] : 0;
  while (first < count) {
    const std::int32_t remaining = count - first;
    bool found = false;
    // Takes the largest size that fits. With sizes 1, 2, 3, 4, 6 and 7 images the plan is (4, 0),
    // (0, 6): runner 4 takes images 0 to 5, runner 0 takes image 6.
    for (std::size_t i = runners.size(); i-- > 0;) {
      const std::int32_t size = runners[i].second;
      if (size <= remaining && size > 0) {
        result.emplace_back(i, first);
        first += size;
        found = true;
        break;
      }
    }
    if (!found) break;  // the images left run nowhere
  }
  return result;
}

cv::Mat SynetBackend::forwardFrom(const cv::Mat& blob, std::int32_t first) {
  cv::Mat result;
  for (const auto& chunk : chunks(blob, first)) {
    const std::vector<float>& values = runners[chunk.first].first.predict(blob, chunk.second);
    result.push_back(column(values));
  }
  return result;
}

void SynetBackend::forward(const cv::Mat& blob, std::vector<cv::Mat>& outputs) {
  if (params.outputNames.size() <= 1) {
    outputs.push_back(forwardFrom(blob, 0));
    return;
  }
  std::vector<std::vector<float>> values(params.outputNames.size());
  // One predict serves all the names, so the network runs once per chunk and not once per output.
  for (const auto& chunk : chunks(blob, 0)) {
    SynetRunner& runner = runners[chunk.first].first;
    runner.predict(blob, chunk.second);
    for (std::size_t k = 0; k < params.outputNames.size(); ++k) {
      std::size_t offset = 0, tensor = 0;
      // Outputs lie end to end in runner.output, so the start of one is the sum of the sizes
      // before it: with sizes 10 and 40 the second starts at 10.
      while (tensor < runner.outputNames.size() && runner.outputNames[tensor] != params.outputNames[k])
        offset += runner.outputSizes[tensor++];
      if (tensor == runner.outputNames.size())
        logAndThrow("Synet network " + params.name + " has no output " + params.outputNames[k]);
      const auto begin = runner.output.begin() + static_cast<std::ptrdiff_t>(offset);
      values[k].insert(values[k].end(), begin, begin + static_cast<std::ptrdiff_t>(runner.outputSizes[tensor]));
    }
  }
  for (const auto& output : values) outputs.push_back(column(output));
}

}  // namespace ZorvanNumbers
