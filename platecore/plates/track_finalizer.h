#pragma once

#include <list>
#include <string>
#include <vector>

#include "api/enums.h"
#include "api/plate_country.h"
#include "api/plate_result.h"
#include "api/track_result.h"
#include "api/unfinalized_track.h"

namespace ZorvanNumbers {

class PlateTrack;

// Outcome of finishing or describing a track.
enum FinalizeStatus : int {
  kFinalizeSuccess = 1,
  kFinalizeDuplicate = 2,  // the text was finished recently
  kFinalizeEmptyText = 3,
  kFinalizeBadLength = 4,  // fewer than 5 or more than 10 characters
  kFinalizeBadLayout = 5,  // the text does not fit the voted plate type
  kFinalizeTooShort = 6,   // too few observations
};

// Texts of the most recently finished tracks, oldest first.
using RecentTexts = std::list<std::string>;

// Turns an ended track into a result. Only success fills `output`; the
// track's misread corners may be corrected on the way.
int finalizeTrack(PlateTrack& track, TrackResult& output, RecentTexts& recentTexts, int minCandidates);

// Describes an open track; no duplicate check and no trajectory correction.
int buildUnfinalizedTrack(const PlateTrack& track, UnfinalizedTrack& output, int minCandidates, bool withText);

// Accepts a refused track that held a large enough plate and travelled far
// enough, and describes it without text.
bool checkMovedTrack(PlateTrack& track, TrackResult& output, int minCandidates, float minPlateDiagonal,
                     float minTravel);

// Fills `output` from the track and appends `recentText` to the list.
void buildTrackResult(PlateTrack& track, TrackResult& output, RecentTexts& recentTexts, const std::string& fullText,
                      const std::string& number, const std::string& region, const std::string& recentText,
                      int plateType);

// The text closest, in summed edit distance, to the texts of the 7 most
// confident readings; empty for a track without observations.
std::string chooseConsensusText(const PlateTrack& track);
// The plate type with the highest score summed over the observations; 1 (a
// plate of another country) when no observation carries type scores.
int voteTrackPlateType(const PlateTrack& track);
// Reliability: mean of the three best minimum character confidences; quality:
// their typical count of weakly read characters.
void computeTrackQuality(const PlateTrack& track, float& reliability, float& quality);
// UPWARD / DOWNWARD when the plate centre moved more than 30 px up / down.
VehicleDirection estimateDirection(const PlateTrack& track);
std::vector<PlateResult> collectPlateResults(const PlateTrack& track, bool withText);

// Length of the number part of a Russian plate text; the rest is the region.
int russianRegionSplit(const std::string& text);
RussianNumberType russianNumberTypeFor(const std::string& text, PlateCountry country, bool doubleLine, bool inverse);
// Whether the text was finished recently; trims the list to 30 afterwards.
bool checkRecentText(RecentTexts& recentTexts, const std::string& text);
bool isValidPlateTextLength(const std::string& text);
bool validatePlateMaskType2(const std::string& text);
bool validatePlateMaskType5(const std::string& text);
bool validateRussianParts(const std::string& number, const std::string& region);

}  // namespace ZorvanNumbers
