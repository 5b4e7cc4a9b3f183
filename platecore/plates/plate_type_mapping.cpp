/*
 * Holds the table of plate types and picks the best type of a plate from the network's class
 * scores. The table is turned into a map once, and the lookups for name, country and line count
 * all read that map. For one plate, filterPlateTypeScores first replaces the scores of countries
 * that are not wanted, then bestScoreIndex takes the highest of what is left. The type id ties it
 * all together: it is the map key, the position in the class scores and the value returned as the
 * result.
 */
#include "plates/plate_type_mapping.h"

#include <algorithm>

namespace ZorvanNumbers {

namespace {

// The ids run from 0 to 87 without a gap and must match the class order of the type network, so a
// new type goes at the end and existing rows keep their ids. Types of one country need not be
// neighbours: KZ has 9 and 67, BY has 5 and 84. Code that wants all types of a country has to
// compare the country field, not a range of ids.
const PlateTypeInfo kPlateTypes[] = {
    {0, "xx_1line", PlateCountry::NOT_NUMBER, false}, {1, "xx_1line", PlateCountry::XX, false},
    {2, "am_1line", PlateCountry::AM, false},         {3, "am_2line", PlateCountry::AM, true},
    {4, "az_1line", PlateCountry::AZ, false},         {5, "by_1line", PlateCountry::BY, false},
    {6, "ee_1line", PlateCountry::EE, false},         {7, "ge_1line", PlateCountry::GE, false},
    {8, "kg_1line", PlateCountry::KG, false},         {9, "kz_1line", PlateCountry::KZ, false},
    {10, "lt_1line", PlateCountry::LT, false},        {11, "lv_1line", PlateCountry::LV, false},
    {12, "md_1line", PlateCountry::MD, false},        {13, "ru_1line", PlateCountry::RU, false},
    {14, "ru_2line", PlateCountry::RU, true},         {15, "ua_1line", PlateCountry::UA, false},
    {16, "uz_1line", PlateCountry::UZ, false},        {17, "vn_1line", PlateCountry::VN, false},
    {18, "vn_2line", PlateCountry::VN, true},         {19, "pe_1line", PlateCountry::PE, false},
    {20, "es_1line", PlateCountry::ES, false},        {21, "es_2line", PlateCountry::ES, true},
    {22, "mx_1line", PlateCountry::MX, false},        {23, "pl_1line", PlateCountry::PL, false},
    {24, "pl_2line", PlateCountry::PL, true},         {25, "mm_2line", PlateCountry::MM, true},
    {26, "cz_1line", PlateCountry::CZ, false},        {27, "cz_2line", PlateCountry::CZ, true},
    {28, "my_1line", PlateCountry::MY, false},        {29, "my_2line", PlateCountry::MY, true},
    {30, "br_1line", PlateCountry::BR, false},        {31, "br_2line", PlateCountry::BR, true},
    {32, "uz_2line", PlateCountry::UZ, true},         {33, "fi_1line", PlateCountry::FI, false},
    {34, "fi_2line", PlateCountry::FI, true},         {35, "sk_1line", PlateCountry::SK, false},
    {36, "sk_2line", PlateCountry::SK, true},         {37, "hu_1line", PlateCountry::HU, false},
    {38, "hu_2line", PlateCountry::HU, true},         {39, "ro_1line", PlateCountry::RO, false},
    {40, "ro_2line", PlateCountry::RO, true},         {41, "at_1line", PlateCountry::AT, false},
    {42, "at_2line", PlateCountry::AT, true},         {43, "be_1line", PlateCountry::BE, false},
    {44, "be_2line", PlateCountry::BE, true},         {45, "bg_1line", PlateCountry::BG, false},
    {46, "bg_2line", PlateCountry::BG, true},         {47, "de_1line", PlateCountry::DE, false},
    {48, "de_2line", PlateCountry::DE, true},         {49, "gr_1line", PlateCountry::GR, false},
    {50, "gr_2line", PlateCountry::GR, true},         {51, "dk_1line", PlateCountry::DK, false},
    {52, "dk_2line", PlateCountry::DK, true},         {53, "ie_1line", PlateCountry::IE, false},
    {54, "ie_2line", PlateCountry::IE, true},         {55, "it_1line", PlateCountry::IT, false},
    {56, "it_2line", PlateCountry::IT, true},         {57, "cy_1line", PlateCountry::CY, false},
    {58, "cy_2line", PlateCountry::CY, true},         {59, "lu_1line", PlateCountry::LU, false},
    {60, "lu_2line", PlateCountry::LU, true},         {61, "mt_1line", PlateCountry::MT, false},
    {62, "mt_2line", PlateCountry::MT, true},         {63, "bn_1line", PlateCountry::BN, false},
    {64, "bn_2line", PlateCountry::BN, true},         {65, "eg_1line", PlateCountry::EG, false},
    {66, "eg_2line", PlateCountry::EG, true},         {67, "kz_2line", PlateCountry::KZ, true},
    {68, "nl_1line", PlateCountry::NL, false},        {69, "nl_2line", PlateCountry::NL, true},
    {70, "pt_1line", PlateCountry::PT, false},        {71, "pt_2line", PlateCountry::PT, true},
    {72, "si_1line", PlateCountry::SI, false},        {73, "si_2line", PlateCountry::SI, true},
    {74, "fr_1line", PlateCountry::FR, false},        {75, "fr_2line", PlateCountry::FR, true},
    {76, "hr_1line", PlateCountry::HR, false},        {77, "hr_2line", PlateCountry::HR, true},
    {78, "se_1line", PlateCountry::SE, false},        {79, "se_2line", PlateCountry::SE, true},
    {80, "tm_1line", PlateCountry::TM, false},        {81, "tm_2line", PlateCountry::TM, true},
    {82, "tj_1line", PlateCountry::TJ, false},        {83, "tj_2line", PlateCountry::TJ, true},
    {84, "by_2line", PlateCountry::BY, true},         {85, "ar_1line", PlateCountry::AR, false},
    {86, "ar_2line", PlateCountry::AR, true},         {87, "co_1line", PlateCountry::CO, false},
};

// emplace keeps the first entry for a key, so a second row with an id already used would be
// dropped silently.
std::map<int, PlateTypeInfo> buildMapping() {
  std::map<int, PlateTypeInfo> mapping;
  for (const PlateTypeInfo& info : kPlateTypes) mapping.emplace(info.id, info);
  return mapping;
}

}  // namespace

// Built during dynamic initialisation, so a static initialiser in another source file may run
// earlier and must not read it.
const std::map<int, PlateTypeInfo> PlateTypeMapping = buildMapping();

// A map iterates in key order, and as the ids have no gaps, the name at position n is that of type
// n.
std::vector<std::string> plateTypeNames() {
  std::vector<std::string> names;
  names.reserve(PlateTypeMapping.size());
  for (const auto& entry : PlateTypeMapping) names.emplace_back(entry.second.name);
  return names;
}

PlateCountry plateTypeCountry(int typeId) {
  const auto it = PlateTypeMapping.find(typeId);
  // A class index beyond the table, such as 88, gets country value 0 here and is then filtered by
  // the rules for that value.
  return it == PlateTypeMapping.end() ? static_cast<PlateCountry>(0) : it->second.country;
}

bool plateTypeDoubleLine(int typeId) {
  const auto it = PlateTypeMapping.find(typeId);
  // The end check has to come first, since the iterator may not be dereferenced for an unknown id.
  return it != PlateTypeMapping.end() && it->second.doubleLine;
}

void filterPlateTypeScores(std::vector<std::pair<float, int>>& typeScores,
                           const std::vector<std::pair<int, float>>& classScores,
                           const std::vector<PlateCountry>& allowed) {
  // Scores of an earlier call are dropped, so the same vector can be passed again.
  typeScores.clear();
  typeScores.reserve(classScores.size());
  for (size_t i = 0; i < classScores.size(); ++i) {
    // The position decides the type, and the index stored in the pair is not read; classScores
    // must therefore be complete and in class order.
    const int typeId = static_cast<int>(i);
    const float score = classScores[i].second;
    const PlateCountry country = plateTypeCountry(typeId);
    // Tested before the allowed list, so this class competes even when the list is empty. The
    // bonus settles near ties in its favour: at 0.4 against 0.4 it enters with 0.4001 and wins.
    // Excluded types keep their place with -1, below any score from 0 to 1, so the list still has
    // one entry per class.
    if (country == PlateCountry::NOT_NUMBER)
      typeScores.emplace_back(score + 0.0001f, typeId);
    else if (std::find(allowed.begin(), allowed.end(), country) != allowed.end())
      typeScores.emplace_back(score, typeId);
    else
      typeScores.emplace_back(-1.0f, typeId);
  }
}

int bestScoreIndex(const std::vector<std::pair<float, int>>& typeScores) {
  // The fallback is 1 and not 0, because classifyPlateTypes leaves plates of type 0 out of text
  // reading.
  if (typeScores.empty()) return 1;
  auto best = typeScores.begin();
  // The strict comparison keeps the earlier entry on a tie: scores 0.2, 0.7, 0.7 for types 0, 1, 2
  // give type 1.
  for (auto it = typeScores.begin(); it != typeScores.end(); ++it)
    if (it->first > best->first) best = it;
  return best->second;
}

}  // namespace ZorvanNumbers
