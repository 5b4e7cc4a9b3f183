#pragma once

#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>

#include "api/plate_country.h"

namespace cacheforge {

// The networks whose TensorRT engine files the builds of `kind` ("lpr" or "vehicle") leave in its
// cache directory, by name. Those of "lpr" include the character networks of the countries' plate
// types: the models "<code>_<n>line" of the networks directory (".onnx" in its "tensorrt" or "onnx"
// folder), where <code> is the country's ISO 3166-1 alpha-2 code in lower case.
std::vector<std::string> EngineNetworks(const std::string& kind,
                                        const std::vector<ZorvanNumbers::PlateCountry>& countries,
                                        const boost::filesystem::path& networksDir);

// Where an engine file must be seen: as a regular file of the directory, or as a line of its
// verification file.
enum class EngineListing { Directory, VerificationFile };

// Of `networks`, those that have no engine file for the GPU named `gpuName` in `directory`: no file
// "<network>_<GPU name, blanks as '_'>_<model hash>_<precision>.engine" (hash and precision in
// decimal digits) in the given listing.
std::vector<std::string> MissingEngineFiles(const boost::filesystem::path& directory,
                                            const std::vector<std::string>& networks, const std::string& gpuName,
                                            EngineListing listing);

// Stamps a built cache kind directory with its verification file once it holds an engine file of
// every network. Returns the empty text then, or else one line naming the missing engine files and
// why; a verification file that does not list them all is removed again.
std::string StampCacheKind(const boost::filesystem::path& directory, const std::vector<std::string>& networks,
                           const std::string& gpuName);

}  // namespace cacheforge
