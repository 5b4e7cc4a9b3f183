/*
 * Turns the observations of one plate track into a result, or into a status that says why there is
 * none. A finished track gets a consensus text and a voted plate type, must pass the length,
 * duplicate and layout checks, and is then smoothed, packed and remembered by its text. An open
 * track goes through similar checks but stays unchanged and is not remembered. A third path
 * accepts a track without any text if its plate is large enough and has travelled far enough.
 * Duplicate detection works only if the caller passes the same list of recent texts to successive
 * calls.
 */
#include "plates/track_finalizer.h"

#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>
#include <utility>

#include "api/geometry_conversions.h"
#include "api/text_utils.h"
#include "plates/best_plate.h"
#include "plates/plate_track.h"
#include "plates/plate_type_mapping.h"
#include "plates/russian_number_type.h"
#include "plates/trajectory_plate.h"

namespace ZorvanNumbers {

namespace {

constexpr int kRussianOneLine = 13;
constexpr int kByOneLine = 5;
constexpr int kAmOneLine = 2;
constexpr size_t kConsensusReadings = 7;
constexpr size_t kQualityReadings = 3;
constexpr size_t kMaxRecentTexts = 30;
constexpr float kDirectionThreshold = 30.0f;

bool maskIn(const std::string& mask, std::initializer_list<const char*> masks) {
  return std::any_of(masks.begin(), masks.end(), [&](const char* m) { return mask == m; });
}

bool holdsAtMost(const PlateTrack& track, int count) { return !track.hasMoreCandidatesThan(count); }

// Status of the checks shared by finished and open tracks, on a consensus text.
int checkText(const std::string& text, int plateType, std::string* number, std::string* region) {
  if (plateType == kRussianOneLine) {
    const int n = russianRegionSplit(text);
    *number = text.substr(0, n);
    *region = text.substr(n);
    return validateRussianParts(*number, *region) ? kFinalizeSuccess : kFinalizeBadLayout;
  }
  // Only these two types have a mask check here; any other type is accepted with the whole text as
  // number and an empty region.
  if ((plateType == kByOneLine && !validatePlateMaskType5(text)) ||
      (plateType == kAmOneLine && !validatePlateMaskType2(text)))
    return kFinalizeBadLayout;
  *number = text;
  region->clear();
  return kFinalizeSuccess;
}

float longerDiagonal(const PlateCandidate& c) {
  // A diagonal of 0 can't exceed a minimum of zero or more, so an observation without four corners
  // doesn't count as large.
  if (c.corners.size() < 4) return 0.0f;
  return std::max(static_cast<float>(cv::norm(c.corners[0] - c.corners[2])),
                  static_cast<float>(cv::norm(c.corners[1] - c.corners[3])));
}

}  // namespace

// The output is written and the track smoothed only once every check has passed. A text rejected
// for its layout is not remembered, so it won't make a later track a duplicate.
int finalizeTrack(PlateTrack& track, TrackResult& output, RecentTexts& recentTexts, int minCandidates) {
  const std::string text = chooseConsensusText(track);
  if (text.empty()) return kFinalizeEmptyText;
  if (!isValidPlateTextLength(text)) return kFinalizeBadLength;
  if (holdsAtMost(track, minCandidates)) return kFinalizeTooShort;
  if (checkRecentText(recentTexts, text)) return kFinalizeDuplicate;

  const int type = voteTrackPlateType(track);
  std::string number, region;
  const int status = checkText(text, type, &number, &region);
  if (status != kFinalizeSuccess) return status;
  buildTrackResult(track, output, recentTexts, text, number, region, text, type);
  return kFinalizeSuccess;
}

// The candidate count is tested first here, so a short track reports kFinalizeTooShort even if its
// text is bad; finalizeTrack reports the text problem first.
int buildUnfinalizedTrack(const PlateTrack& track, UnfinalizedTrack& output, int minCandidates, bool withText) {
  if (holdsAtMost(track, minCandidates)) return kFinalizeTooShort;
  const std::string text = chooseConsensusText(track);
  if (text.empty()) return kFinalizeEmptyText;
  if (!isValidPlateTextLength(text)) return kFinalizeBadLength;

  const int type = voteTrackPlateType(track);
  std::string number, region;
  const int status = checkText(text, type, &number, &region);
  if (status != kFinalizeSuccess) return status;

  float reliability = 0.0f, quality = 0.0f;
  computeTrackQuality(track, reliability, quality);
  const PlateCountry country = plateTypeCountry(type);
  const bool doubleLine = plateTypeDoubleLine(type);
  // The checks above use the real text either way. withText decides only what the output shows,
  // and the layout type is derived from that shown text.
  const std::string shown = withText ? text : std::string();
  const RussianNumberType layout = russianNumberTypeFor(shown, country, doubleLine, track.isMostlyInverse());
  output = UnfinalizedTrack(track.id(), collectPlateResults(track, withText), shown, reliability, quality, country,
                            doubleLine, layout);
  return kFinalizeSuccess;
}

bool checkMovedTrack(PlateTrack& track, TrackResult& output, int minCandidates, float minPlateDiagonal,
                     float minTravel) {
  const std::vector<PlateCandidate>& observations = track.candidates();
  if (static_cast<long>(observations.size()) < minCandidates) return false;
  // One observation above the minimum is enough; the others may be smaller.
  const bool largeEnough = std::any_of(observations.begin(), observations.end(),
                                       [&](const PlateCandidate& c) { return longerDiagonal(c) > minPlateDiagonal; });
  if (!largeEnough) return false;

  std::vector<cv::Point2f> centres;
  centres.reserve(observations.size());
  for (const PlateCandidate& c : observations) centres.push_back(c.cornersCenter());
  cv::Point2f centre;
  float radius = 0.0f;
  // The diameter of the smallest circle around all centres measures the travel, whatever its
  // direction, and a path that returns to its start counts too. Centres at (0, 0) and (60, 0) give
  // 60, which passes a minTravel of 50 and fails 70. The size check has already turned away an
  // empty track, so there is at least one centre.
  cv::minEnclosingCircle(centres, centre, radius);
  if (minTravel > 2.0f * radius) return false;

  // A throwaway list, so the blank text of this result doesn't enter the caller's duplicate
  // history.
  RecentTexts fresh;
  buildTrackResult(track, output, fresh, std::string(), std::string(), std::string(), std::string(), 0);
  return true;
}

void buildTrackResult(PlateTrack& track, TrackResult& output, RecentTexts& recentTexts, const std::string& fullText,
                      const std::string& number, const std::string& region, const std::string& recentText,
                      int plateType) {
  // Smoothing runs first, so the plates, the direction and the best index are all taken from the
  // track as it leaves it.
  smoothTrackTrajectory(fullText, track);
  const std::vector<PlateResult> plates = collectPlateResults(track, true);
  const VehicleDirection direction = estimateDirection(track);
  const int best = selectBestPlateIndex(fullText, track);
  float reliability = 0.0f, quality = 0.0f;
  // Without a text both figures stay 0.
  if (!fullText.empty()) computeTrackQuality(track, reliability, quality);
  const bool doubleLine = plateTypeDoubleLine(plateType);
  const PlateCountry country = plateTypeCountry(plateType);
  const RussianNumberType layout = russianNumberTypeFor(fullText, country, doubleLine, track.isMostlyInverse());
  output = TrackResult(track.id(), plates, best, fullText, number, region, reliability, quality, direction, country,
                       doubleLine, layout);
  // Appended without a size check; the list is shortened only in checkRecentText.
  recentTexts.push_back(recentText);
}

// Takes the seven readings with the highest mean confidence and returns the one whose summed edit
// distance to the others is smallest. The result is thus always a text that was really read, not a
// mix of several. A track without candidates gives an empty text.
std::string chooseConsensusText(const PlateTrack& track) {
  std::vector<std::pair<std::string, float>> entries;
  for (const PlateCandidate& c : track.candidates()) entries.emplace_back(c.text(), c.meanCharConfidence());
  std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  if (entries.size() > kConsensusReadings) entries.resize(kConsensusReadings);

  std::string best;
  long bestSum = -1;
  for (const auto& entry : entries) {
    long sum = 0;
    for (const auto& other : entries) sum += editDistance(entry.first, other.first);
    // For A123BC, A123BC and A128BC the sums are 1, 1 and 2, so A123BC wins. The strict comparison
    // leaves a tie with the earlier entry, which is the more confident one after the sort.
    if (bestSum < 0 || sum < bestSum) {
      bestSum = sum;
      best = entry.first;
    }
  }
  return best;
}

// Adds up the type scores of all candidates and returns the type with the highest total. Scores
// are matched by position, so the candidates must list their types in the same order.
int voteTrackPlateType(const PlateTrack& track) {
  std::vector<std::pair<float, int>> sums;
  for (const PlateCandidate& c : track.candidates()) {
    // The first candidate that has scores supplies the starting totals and the type codes; those
    // without scores before it add nothing.
    if (sums.empty()) {
      sums = c.typeScores;
      continue;
    }
    const size_t n = std::min(sums.size(), c.typeScores.size());
    // Scores of 0.6 and 0.4 for types 1 and 13, followed by 0.1 and 0.9, total 0.7 and 1.3, so
    // type 13 wins although the first reading favoured 1.
    for (size_t i = 0; i < n; ++i) sums[i].first += c.typeScores[i].first;
  }
  // Type 1 is the fallback when no candidate has scores.
  if (sums.empty()) return 1;
  size_t best = 0;
  for (size_t i = 1; i < sums.size(); ++i)
    if (sums[i].first > sums[best].first) best = i;
  return sums[best].second;
}

// Uses the three candidates whose weakest character is the most confident, or fewer if the track
// is shorter. Quality is their mean count of low-confidence characters, so a smaller value is
// better.
void computeTrackQuality(const PlateTrack& track, float& reliability, float& quality) {
  std::vector<std::pair<float, float>> pairs;
  for (const PlateCandidate& c : track.candidates())
    pairs.emplace_back(c.minCharConfidence(), c.countLowConfidenceChars());
  std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  const size_t n = std::min(kQualityReadings, pairs.size());
  if (n == 0) {
    reliability = 0.0f;
    quality = 0.0f;
    return;
  }
  float confidence = 0.0f, weak = 0.0f;
  for (size_t i = 0; i < n; ++i) {
    confidence += pairs[i].first;
    weak += pairs[i].second;
  }
  // Minimum confidences 0.9, 0.8, 0.7 and 0.4 give (0.9 + 0.8 + 0.7) / 3 = 0.8; counts of 0, 1 and
  // 1 for the first three give 0.67, rounded to 1.
  reliability = confidence / static_cast<float>(n);
  quality = roundf(weak / static_cast<float>(n));
}

VehicleDirection estimateDirection(const PlateTrack& track) {
  const std::vector<PlateCandidate>& observations = track.candidates();
  if (observations.empty()) return VehicleDirection::UNDEFINED;
  // Image y grows downwards, so a positive difference means the plate moved up. From y 400 to y
  // 350 it is 50, which is UPWARD; a difference of exactly 30 stays UNDEFINED. Only the first and
  // last observations count.
  const float d = observations.front().cornersCenter().y - observations.back().cornersCenter().y;
  if (d > kDirectionThreshold) return VehicleDirection::UPWARD;
  if (d < -kDirectionThreshold) return VehicleDirection::DOWNWARD;
  return VehicleDirection::UNDEFINED;
}

std::vector<PlateResult> collectPlateResults(const PlateTrack& track, bool withText) {
  // One result per candidate in track order, so a candidate's index also fits this list.
  std::vector<PlateResult> plates;
  plates.reserve(track.candidates().size());
  for (const PlateCandidate& c : track.candidates())
    plates.emplace_back(c.frameLabel, withText ? c.text() : std::string(), toZNRect(c.cornersBoundingRect()),
                        toZNPointsFrom2f(c.corners), false, c.minCharConfidence(), c.countLowConfidenceChars());
  return plates;
}

// Returns the length of the number part; the rest is the region. Normally the trailing digits form
// the region, with exceptions for layouts whose number itself ends in digits.
int russianRegionSplit(const std::string& text) {
  const int length = static_cast<int>(text.size());
  int k = 0;
  // The first character is never counted, so the number part keeps at least one character of a
  // non-empty text.
  for (int i = length - 1; i > 0 && isDigitChar(text[i]); --i) ++k;
  int n = length - k;
  const std::string mask = digitMask(text);
  // More than three trailing digits means number and region run together. AB123477 has six, which
  // would put the split at 2; its mask 00111111 moves it to 6, giving AB1234 and 77. A mask not in
  // the table keeps the long region, which validateRussianParts then rejects.
  if (k > 3) {
    static const std::pair<const char*, int> overrides[] = {
        {"0011111", 5}, {"00111111", 6}, {"001111111", 6}, {"0111111", 5}, {"01111111", 5}, {"111011111", 7},
    };
    for (const auto& entry : overrides)
      if (mask == entry.first) n = entry.second;
  }
  // Here three trailing digits are one of the number and two of the region: 001CD177 splits into
  // 001CD1 and 77 instead of 001CD and 177. The length test must come first, since compare throws
  // when its start lies past the end of the text.
  if (k == 3 && length >= 5 && text.compare(3, 2, "CD") == 0 && mask == "11100111") n = 6;
  return n;
}

RussianNumberType russianNumberTypeFor(const std::string& text, PlateCountry country, bool doubleLine, bool inverse) {
  if (country != PlateCountry::RU) return RussianNumberType{0};
  return russianNumberTypeFromText(text, doubleLine ? 2 : 1, inverse);
}

bool checkRecentText(RecentTexts& recentTexts, const std::string& text) {
  const bool found = std::find(recentTexts.begin(), recentTexts.end(), text) != recentTexts.end();
  // The search is already done, so the oldest text still counts in the call that removes it. One
  // entry goes per call, which balances the one that finalizeTrack can add after each check.
  if (recentTexts.size() > kMaxRecentTexts) recentTexts.pop_front();
  return found;
}

bool isValidPlateTextLength(const std::string& text) { return text.size() >= 5 && text.size() <= 10; }

bool validatePlateMaskType2(const std::string& text) {
  if (text.size() < 5 || text.size() > 7) return false;
  return maskIn(digitMask(text), {"11110", "1110011", "110111", "000111", "111011", "1100111", "01111"});
}

bool validatePlateMaskType5(const std::string& text) {
  if (text.size() < 5 || text.size() > 8) return false;
  return maskIn(digitMask(text), {"1111001", "0011111", "0111101", "1001111", "1111000", "011111", "111100", "001111",
                                  "01111", "10001111"});
}

bool validateRussianParts(const std::string& number, const std::string& region) {
  if (number.size() < 4 || number.size() > 7) return false;
  // A text that doesn't end in a digit is split with an empty region and fails here.
  if (region.size() < 2 || region.size() > 3) return false;
  if (!std::all_of(region.begin(), region.end(), isDigitChar)) return false;
  return maskIn(digitMask(number),
                {"011100", "00111", "001111", "01111", "1110", "111100", "1110111", "111001", "001110"});
}

}  // namespace ZorvanNumbers
