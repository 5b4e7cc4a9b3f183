#pragma once

// Builders of plate observations for the tracking tests.

#include <algorithm>
#include <opencv2/core.hpp>
#include <string>
#include <utility>
#include <vector>

#include "plates/plate_track.h"
#include "plates/recognized_plate.h"

namespace ZorvanNumbers {
namespace testing {

constexpr int kFrameWidth = 1920;
constexpr int kFrameHeight = 1080;

// Type scores of every plate type with `best` scoring `score` and the others 0.01.
inline std::vector<std::pair<float, int>> typeScoresFavouring(int best, float score = 0.9f) {
  std::vector<std::pair<float, int>> scores;
  scores.reserve(88);
  for (int id = 0; id < 88; ++id) scores.emplace_back(id == best ? score : 0.01f, id);
  return scores;
}

// An axis-aligned plate of `width` x `height` centred at `centre`, read as
// `text` with every character scored `confidence`, voted Russian one-line.
inline RecognizedPlate makePlate(const std::string& text, cv::Point2f centre, float confidence = 0.9f,
                                 float width = 100.0f, float height = 20.0f) {
  RecognizedPlate plate;
  plate.frameWidth = kFrameWidth;
  plate.frameHeight = kFrameHeight;
  plate.setText(text);
  const float hw = width / 2.0f, hh = height / 2.0f;
  plate.corners = {centre + cv::Point2f(-hw, -hh), centre + cv::Point2f(hw, -hh), centre + cv::Point2f(hw, hh),
                   centre + cv::Point2f(-hw, hh)};
  plate.plateRect = cv::Rect(cv::Point(static_cast<int>(centre.x - hw), static_cast<int>(centre.y - hh)),
                             cv::Size(static_cast<int>(width), static_cast<int>(height)));
  const int gw = std::max(100, 2 * plate.plateRect.width), gh = std::max(100, 2 * plate.plateRect.height);
  plate.contextRect = cv::Rect(plate.plateRect.x - gw / 2, plate.plateRect.y - gh / 2, plate.plateRect.width + gw,
                               plate.plateRect.height + gh) &
                      cv::Rect(0, 0, kFrameWidth, kFrameHeight);
  for (size_t i = 0; i < text.size(); ++i) {
    plate.charBoxes.emplace_back(static_cast<int>(i) * 10, 0, 10, 20);
    plate.charScores.push_back({{confidence, std::string(1, text[i])}});
  }
  plate.typeScores = typeScoresFavouring(13);
  return plate;
}

// A track of the given observations, each having missed one frame before the next.
inline PlateTrack makeTrack(const std::vector<RecognizedPlate>& plates) {
  PlateTrack track;
  for (const RecognizedPlate& p : plates) {
    if (!track.candidates().empty()) track.lastCandidate().missedFrames = 1;
    track.addCandidate(p, p.thumbnail);
  }
  return track;
}

}  // namespace testing
}  // namespace ZorvanNumbers
