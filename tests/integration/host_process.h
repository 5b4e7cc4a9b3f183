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

// How RunHost starts the host, beyond the arguments.
struct HostSetup {
  std::string eventsTarget;         // as above; "&-" starts the host with standard output closed
  std::string shellPrefix;          // shell commands run first, in the same shell (such as "ulimit -f 8;")
  bool closeStandardError = false;  // start the host with standard error closed (the log stays empty)
  int timeLimitSeconds = 0;         // killed after so long (exit code 137); 0: no limit
};
HostRun RunHost(const std::vector<std::string>& arguments, const std::string& workDir, const HostSetup& setup);

// The host started in the background, its files in a fresh folder under workDir.
class HostProcess {
 public:
  HostProcess(const std::vector<std::string>& arguments, const std::string& workDir);
  ~HostProcess();
  HostProcess(const HostProcess&) = delete;
  HostProcess& operator=(const HostProcess&) = delete;

  // Lines written to the events file so far.
  size_t EventLines() const;
  // What the host logged so far.
  std::string Log() const;
  void Signal(int signal) const;
  // Waits for the host to end (killing it after timeLimitSeconds) and reads what it wrote.
  HostRun Wait(int timeLimitSeconds = 60);

 private:
  std::string folder_;
  int pid_ = -1;
};

// The folder the tests may write in (created on first use).
std::string TestDirectory();

}  // namespace HostIntegration
