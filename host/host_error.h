#pragma once
// Failures that end a host run.

#include <stdexcept>
#include <string>

namespace ZorvanHost {

// The command line is wrong; the message says how.
class UsageError : public std::runtime_error {
 public:
  explicit UsageError(const std::string& message) : std::runtime_error(message) {}
};

// The plug-in, the video or a host service failed; the message says which.
class HostError : public std::runtime_error {
 public:
  explicit HostError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace ZorvanHost
