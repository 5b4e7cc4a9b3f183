#pragma once
// The detector group names the host knows, and the check of a detector's group text.

#include <string>
#include <vector>

namespace ZKT8 {
namespace Framework {

// The 22 group names, in the host's order; built once, on first use.
const std::vector<std::string>& DetectorGroupNames();

// True when every comma-separated part of the text (nothing trimmed, case-sensitive) is a group name.
bool IsValidDetectorGroup(const std::string& group);

}  // namespace Framework
}  // namespace ZKT8
