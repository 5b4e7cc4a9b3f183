#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "api/plate_country.h"

namespace ZorvanNumbers {

// One plate layout: a country and a line count. The id is the class index of
// the plate-type network and the index of the type's text network.
struct PlateTypeInfo {
  int id;
  const char* name;
  PlateCountry country;
  bool doubleLine;
};

// The 88 plate types, keyed by id, built once at load time and read-only after.
extern const std::map<int, PlateTypeInfo> PlateTypeMapping;

// Names of all types in ascending id order ("xx_1line" occurs at 0 and 1).
std::vector<std::string> plateTypeNames();

// Country and two-line flag of a type; an unknown id gives country 0 and false.
PlateCountry plateTypeCountry(int typeId);
bool plateTypeDoubleLine(int typeId);

// Turns the type network's class scores (class index, score) of one plate into
// type scores (score, type id), one per class in class order. Types of
// countries outside `allowed` get -1; the not-a-plate class always passes
// with a bonus of 1e-4.
void filterPlateTypeScores(std::vector<std::pair<float, int>>& typeScores,
                           const std::vector<std::pair<int, float>>& classScores,
                           const std::vector<PlateCountry>& allowed);

// The type id with the highest score (the first of equal best scores);
// 1 (a plate of another country) for an empty list.
int bestScoreIndex(const std::vector<std::pair<float, int>>& typeScores);

}  // namespace ZorvanNumbers
