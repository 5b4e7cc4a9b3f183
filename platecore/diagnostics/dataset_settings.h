#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace ZorvanNumbers {

// Settings handed to the dataset saver; nothing reads them.
using DatasetSettings = std::map<std::uint64_t, std::vector<std::string>>;

}  // namespace ZorvanNumbers
