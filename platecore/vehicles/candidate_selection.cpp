/*
 * Cuts a score list down to a few labelled candidates: scores without a catalogue row are dropped
 * first, the rest are sorted, and the loop relies on the best coming first. A separate check
 * compares brand and model with fixed names.
 */
#include "vehicles/candidate_selection.h"

#include <algorithm>
#include <array>

namespace ZorvanNumbers {
namespace {

constexpr double kMinBestScore = 0.4;
constexpr double kMinThirdScore = 0.1;
constexpr double kEnoughScore = 0.9;
constexpr std::size_t kMaxCandidates = 3;

}  // namespace

std::vector<VehicleCandidate> selectVehicleCandidates(const ScoreList& scores, const std::vector<VehicleInfo>& labels) {
  ScoreList named;
  for (const auto& score : scores)
    if (score.first >= 0 && static_cast<std::size_t>(score.first) + 1 < labels.size()) named.push_back(score);
  sortScores(named);

  std::vector<VehicleCandidate> candidates;
  if (named.empty()) return candidates;
  if (static_cast<double>(named.front().second) < kMinBestScore) {
    // Row 0 exists here, because a score is kept only if labels has at least two rows.
    candidates.push_back({labels.front(), 0.0f});
    return candidates;
  }
  float sum = 0.0f;
  // Scores 0.6 and 0.35 stop at two candidates with a sum of 0.95; 0.5, 0.3 and 0.15 need all
  // three.
  for (const auto& score : named) {
    if (candidates.size() == kMaxCandidates) break;
    if (candidates.size() == 2 && static_cast<double>(score.second) < kMinThirdScore) break;
    candidates.push_back({labels[static_cast<std::size_t>(score.first) + 1], score.second});
    sum += score.second;
    if (static_cast<double>(sum) > kEnoughScore) break;
  }
  return candidates;
}

bool isDomesticBrand(const std::string& brand, const std::string& model) {
  static const std::array<const char*, 10> kBrands = {"GAZ",      "KamAZ", "LiAZ", "PAZ",  "UAZ",
                                                      "VAZ Lada", "ZIL",   "MAZ",  "Ural", "Ikarus"};
  // Comparing const char* with std::string compares the texts, not the pointers.
  if (std::find(kBrands.begin(), kBrands.end(), brand) != kBrands.end()) return true;
  return brand == "Chevrolet" && model == "2123 Niva";
}

}  // namespace ZorvanNumbers
