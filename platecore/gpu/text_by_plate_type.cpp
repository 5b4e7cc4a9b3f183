/*
 * Groups the plates of a batch by their best-scoring type and has each group read by the character
 * network of that type. A group is copied out of the batch, cut into chunks, warped straight into
 * the network's input buffer, run forward, decoded row by row and copied back to its old places.
 * The order within a chunk matters, because output row i is matched to item i of the chunk by
 * position alone.
 */
#include "gpu/text_by_plate_type.h"

#include "inference/backend.h"
#include "plates/plate_layout.h"
#include "plates/plate_text_decoder.h"
#include "plates/plate_type_mapping.h"

#include <algorithm>
#include <map>
#include <mutex>

namespace gpu {

namespace {

// Reads copies of the listed items and writes them back, `inverse` set as asked.
void readItems(SplitNet& net, Net& ocrNet, const void* descriptors, int channels, std::vector<GpuPlateItem>& items,
               const std::vector<std::size_t>& indices, bool inverse) {
  // The listed items may lie scattered in the batch, while the network pass needs them side by
  // side. Since it works on copies, an exception on the way leaves the batch's own items as they
  // were.
  std::vector<GpuPlateItem> work;
  work.reserve(indices.size());
  for (std::size_t i : indices) {
    work.push_back(items[i]);
    if (inverse) work.back().inverse = true;
  }
  net.process(descriptors, channels, work, ocrNet);
  for (std::size_t k = 0; k < indices.size(); ++k) items[indices[k]] = std::move(work[k]);
}

}  // namespace

void SplitNet::process(const void* descriptors, int channels, std::vector<GpuPlateItem>& items, Net& ocrNet) {
  const int count = static_cast<int>(items.size());
  // The lower bound of 1 keeps the loop advancing when maxBatch is 0 or negative. With 10 items
  // and maxBatch 4 the ranges are 0-4, 4-8 and 8-10, end excluded.
  const int chunk = std::max(1, ocrNet.params.maxBatch);
  for (int s = 0; s < count; s += chunk) {
    // The input is written and the outputs read in the back end's own buffers: no other forward meanwhile.
    std::lock_guard<std::mutex> lock(ocrNet.forwardMutex);
    runBatch(ocrNet, descriptors, channels, items, ItemRange(s, std::min(count, s + chunk)),
             static_cast<float*>(ocrNet.backend->getInputData()));
  }
}

void SplitNet::runBatch(Net& ocrNet, const void* descriptors, int channels, std::vector<GpuPlateItem>& items,
                        const ItemRange& range, float* input) {
  const int2 netSize = make_int2(ocrNet.params.width, ocrNet.params.height);
  warpPlatesBatch(descriptors, channels, items, range, netSize, input, &deviceStaging);
  std::vector<cv::Mat> outputs;
  // The batch dimension is the real length of the range, so a short last chunk runs with fewer
  // plates.
  ocrNet.backend->forwardDeviceUnsafeOutput({range.second - range.first, 1, netSize.y, netSize.x}, outputs);
  decodeBatch(outputs, items, range, ocrNet);
}

void SplitNet::decodeBatch(std::vector<cv::Mat>& outputs, std::vector<GpuPlateItem>& items, const ItemRange& range,
                           Net& ocrNet) {
  const int n = range.second - range.first;
  // The output is split evenly over the plates: 1200 values for 4 plates make rows of 300. The
  // range must not be empty, which the loop in process ensures.
  const std::size_t rowLength = outputs.at(0).total() / static_cast<std::size_t>(n);
  ZorvanNumbers::checkPlateTextRows(outputs[0], rowLength, ocrNet.params.width);
  for (int i = 0; i < n; ++i) {
    GpuPlateItem& item = items[static_cast<std::size_t>(range.first) + static_cast<std::size_t>(i)];
    float* row = outputs[0].ptr<float>() + rowLength * static_cast<std::size_t>(i);
    const int type = ZorvanNumbers::bestScoreIndex(item.typeScores);
    ZorvanNumbers::decodePlateText(ocrNet, row, type, item.charBoxes, item.charScores, item.plateImage, item.text);
    // Comes after decoding, as it works on the text and scores just read.
    ZorvanNumbers::applyPlateLayout(type, ocrNet.params.width, ocrNet.labels, row, item.text, item.charScores);
  }
}

void recognizeTextByPlateType(SplitNet& net, const void* descriptors, int channels, std::vector<GpuPlateItem>& items,
                              const std::vector<std::shared_ptr<Net>>& ocrNets) {
  std::map<int, std::vector<std::size_t>> byType;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const int type = ZorvanNumbers::bestScoreIndex(items[i].typeScores);
    if (type != 0) byType[type].push_back(i);
  }
  for (const auto& [type, indices] : byType) {
    if (type < 0 || static_cast<std::size_t>(type) >= ocrNets.size() || !ocrNets[type] || !ocrNets[type]->backend)
      continue;
    Net& ocrNet = *ocrNets[type];
    readItems(net, ocrNet, descriptors, channels, items, indices, false);
    if (ZorvanNumbers::plateTypeCountry(type) != ZorvanNumbers::PlateCountry::RU) continue;
    // Only items still without text go into the second pass, so a successful first reading is
    // never overwritten. They keep `inverse` set even if that pass finds nothing either.
    std::vector<std::size_t> unread;
    for (std::size_t i : indices)
      if (items[i].text.empty()) unread.push_back(i);
    if (!unread.empty()) readItems(net, ocrNet, descriptors, channels, items, unread, true);
  }
}

}  // namespace gpu
