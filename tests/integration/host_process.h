#pragma once
// Runs the host program and reads what it wrote: the events (one JSON object a line) and the log.

#include <json/value.h>

#include <string>
#include <vector>

namespace HostIntegration {

struct HostRun {
  int exitCode = -1;
  std::vector<Json::Value> events;  // in the order written
  std::string log;                  // standard error
  int malformedLines = 0;           // standard output lines that are not JSON objects

  std::vector<Json::Value> Named(const std::string& name) const;
  // The "Json" payload of a plateRecognized event, parsed.
  static Json::Value Payload(const Json::Value& event);
};

// Runs the host with the arguments; its files go to a fresh folder under workDir. eventsTarget, when given, takes
// the host's standard output in place of the events file (which then stays empty).
HostRun RunHost(const std::vector<std::string>& arguments, const std::string& workDir,
                const std::string& eventsTarget = {});

// The folder the tests may write in (created on first use).
std::string TestDirectory();

}  // namespace HostIntegration
