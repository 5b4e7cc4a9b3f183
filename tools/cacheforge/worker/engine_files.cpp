/*
 * Decides whether a cache directory holds an engine file for each network a kind needs, and if so
 * writes its verification file. EngineNetworks names the networks, and MissingEngineFiles matches
 * them against file names taken from the directory or from the verification file. StampCacheKind
 * uses both listings: the directory before writing, the verification file afterwards. It returns
 * an empty text on success and otherwise a message for the operator. Only names are compared; the
 * contents of engine files are not read here.
 */
#include "engine_files.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <set>
#include <system_error>

#include <boost/filesystem.hpp>
#include <fmt/format.h>

#include "api/country_list.h"
#include "engine_cache/gpu_engine_cache.h"

namespace fs = boost::filesystem;

namespace cacheforge {

using ZorvanNumbers::PlateCountry;

namespace {

// A trial write of this size tells whether engine files can be written at all.
constexpr std::size_t kProbeBytes = std::size_t{1} << 20;

// Tests the half-open range [from, to), where `to` must not exceed the text's size. An empty range
// is false, so a missing number never passes.
bool isDigits(const std::string& text, std::size_t from, std::size_t to) {
  return from < to &&
         std::all_of(text.begin() + static_cast<std::ptrdiff_t>(from), text.begin() + static_cast<std::ptrdiff_t>(to),
                     [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; });
}

std::string lowerCase(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Whether `name` is "<code>_<n>line".
bool isCharacterNetworkOf(const std::string& name, const std::string& code) {
  const std::string prefix = code + "_";
  const std::string suffix = "line";
  // The size test demands at least one character between prefix and suffix. For "ru_2line" and
  // code "ru" that is 8 > 3 + 4, leaving "2" to be checked as digits.
  if (name.size() <= prefix.size() + suffix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
      name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
    return false;
  return isDigits(name, prefix.size(), name.size() - suffix.size());
}

std::set<std::string> characterNetworks(const std::vector<PlateCountry>& countries, const fs::path& networksDir) {
  std::set<std::string> codes;
  // The codes are lowered because network file names are compared case by case.
  for (const PlateCountry country : countries)
    codes.insert(lowerCase(ZorvanNumbers::plateCountryToISO_3166_1_alpha_2(country)));
  // A set, so a network present in both folders is listed once, and the order does not depend on
  // the directory.
  std::set<std::string> names;
  for (const char* folder : {"tensorrt", "onnx"}) {
    boost::system::error_code error;
    // A folder that is missing or cannot be read sets `error` and simply adds no names.
    for (fs::directory_iterator it(networksDir / folder, error), end; !error && it != end; it.increment(error)) {
      if (it->path().extension() != ".onnx") continue;
      const std::string name = it->path().stem().string();
      for (const std::string& code : codes)
        if (isCharacterNetworkOf(name, code)) names.insert(name);
    }
  }
  return names;
}

// Whether `file` is an engine file of `network` on the GPU whose name in file names is `gpu`.
bool isEngineFileOf(const std::string& file, const std::string& network, const std::string& gpu) {
  // For network "type" and GPU "Tesla_T4" the prefix has 14 characters. In
  // "type_Tesla_T4_0_12.engine" the separator is then at 15 and the end at 18, so "0" and "12" are
  // checked as digits.
  const std::string prefix = network + "_" + gpu + "_";
  const std::string suffix = ".engine";
  if (file.size() <= prefix.size() + suffix.size() || file.compare(0, prefix.size(), prefix) != 0 ||
      file.compare(file.size() - suffix.size(), suffix.size(), suffix) != 0)
    return false;
  const std::size_t end = file.size() - suffix.size();
  const std::size_t separator = file.find('_', prefix.size());
  // Without a separator find gives npos, which is not below `end`. A third number also fails, as
  // its underscore is no digit.
  return separator < end && isDigits(file, prefix.size(), separator) && isDigits(file, separator + 1, end);
}

std::set<std::string> listedFiles(const fs::path& directory, EngineListing listing) {
  std::set<std::string> files;
  if (listing == EngineListing::VerificationFile) {
    for (const auto& entry : LprZorvan::ReadVerificationFile(directory / LprZorvan::kVerificationFileName))
      files.insert(entry.first);
    return files;
  }
  boost::system::error_code error;
  for (fs::directory_iterator it(directory, error), end; !error && it != end; it.increment(error)) {
    // Has its own error code, so one entry that cannot be queried is skipped without ending the
    // loop over the others.
    boost::system::error_code statusError;
    if (fs::is_regular_file(fs::status(it->path(), statusError))) files.insert(it->path().filename().string());
  }
  return files;
}

// The system's answer to a trial write into `directory`; empty when the write succeeds.
std::string writeFailure(const fs::path& directory) {
  const fs::path probe = directory / fs::unique_path(".cacheforge-%%%%%%%%.probe");
  // Cleared so that an old error is not reported as the cause; where a failing call sets none, EIO
  // stands in.
  errno = 0;
  std::FILE* file = std::fopen(probe.string().c_str(), "wb");
  int error = file ? 0 : errno;
  if (file) {
    const std::vector<char> block(kProbeBytes);
    // Writing a whole block and flushing it also brings out a full disk or a quota, which opening
    // the file alone may not show.
    if (std::fwrite(block.data(), 1, block.size(), file) != block.size() || std::fflush(file) != 0)
      error = errno != 0 ? errno : EIO;
    // The file is closed even after a failed write, and the first error found is the one kept.
    if (std::fclose(file) != 0 && error == 0) error = errno != 0 ? errno : EIO;
    boost::system::error_code ignored;
    fs::remove(probe, ignored);
  }
  return error == 0 ? std::string() : std::error_code(error, std::generic_category()).message();
}

std::string gpuInFileNames(std::string gpuName) {
  // File names carry the GPU name with underscores: "Tesla T4" becomes "Tesla_T4".
  std::replace(gpuName.begin(), gpuName.end(), ' ', '_');
  return gpuName;
}

std::string engineFilePatterns(const std::vector<std::string>& networks, const std::string& gpuName) {
  std::string text;
  for (const std::string& network : networks)
    text += (text.empty() ? "" : ", ") + network + "_" + gpuInFileNames(gpuName) + "_*.engine";
  return text;
}

}  // namespace

std::vector<std::string> EngineNetworks(const std::string& kind, const std::vector<PlateCountry>& countries,
                                        const fs::path& networksDir) {
  if (kind == "vehicle")
    return {"car_detector", "four_points",  "brand_model_points", "brand_model_crop",
            "headlights",   "color_points", "color_crop"};
  // An unknown kind needs no networks, so MissingEngineFiles reports nothing missing for it.
  if (kind != "lpr") return {};
  std::vector<std::string> networks{"four_points", "plate_detector"};
  // These names depend on the files in networksDir; a chosen country without a character network
  // there adds none and raises no error.
  for (const std::string& name : characterNetworks(countries, networksDir)) networks.push_back(name);
  networks.emplace_back("type");
  return networks;
}

std::vector<std::string> MissingEngineFiles(const fs::path& directory, const std::vector<std::string>& networks,
                                            const std::string& gpuName, EngineListing listing) {
  // An unreadable directory gives an empty list, so every network then counts as missing.
  const std::set<std::string> files = listedFiles(directory, listing);
  const std::string gpu = gpuInFileNames(gpuName);
  std::vector<std::string> missing;
  for (const std::string& network : networks) {
    const bool found = std::any_of(files.begin(), files.end(),
                                   [&](const std::string& file) { return isEngineFileOf(file, network, gpu); });
    if (!found) missing.push_back(network);
  }
  return missing;
}

std::string StampCacheKind(const fs::path& directory, const std::vector<std::string>& networks,
                           const std::string& gpuName) {
  const std::vector<std::string> missing = MissingEngineFiles(directory, networks, gpuName, EngineListing::Directory);
  if (!missing.empty()) {
    // The trial write only serves the explanation: the result is a failure either way, and no
    // verification file is written.
    const std::string failure = writeFailure(directory);
    const std::string why = failure.empty() ? "the builds saved none of them: TensorRT could not build those "
                                              "networks, or their files could not be written"
                                            : "files cannot be written there: " + failure;
    return fmt::format("Engine files missing in {}: {} ({})", directory.string(), engineFilePatterns(missing, gpuName),
                       why);
  }
  LprZorvan::WriteVerificationFile(directory);
  // Reads the new file back, as an engine file present in the directory may still be absent from
  // the list.
  const std::vector<std::string> unlisted =
      MissingEngineFiles(directory, networks, gpuName, EngineListing::VerificationFile);
  if (unlisted.empty()) return {};
  boost::system::error_code ignored;
  // An incomplete verification file must not stay behind, or it would vouch for a cache that this
  // function has just rejected.
  fs::remove(directory / LprZorvan::kVerificationFileName, ignored);
  return fmt::format("The verification file of {} does not list {}", directory.string(),
                     engineFilePatterns(unlisted, gpuName));
}

}  // namespace cacheforge
