#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>

#include "api/plate_country.h"

namespace cacheforge {

// The networks directory of the builds: ./ZorvanSdk/ZorvanNetworks.
boost::filesystem::path NetworksDirectory();

// Has platecore build the NVIDIA engines of the chosen kinds on `device` (a CUDA ordinal), with the
// kind directories of the GPU cache as their engine cache, so that the engine files land there; the
// networks come from ./ZorvanSdk/ZorvanNetworks. Removes each built kind's old verification file.
// `buildStarted` hears each kind's word before its first build. True when every requested engine
// was built; errors propagate.
bool BuildEngineCaches(bool lpr, bool vehicle, const std::vector<ZorvanNumbers::PlateCountry>& countries,
                       std::int32_t device, const std::function<void(const std::string& kind)>& buildStarted);

}  // namespace cacheforge
