// zorvan_host: loads a detector plug-in and streams a video file through one of its detectors.

#include <unistd.h>

#include <cstdio>
#include <exception>
#include <ext/stdio_filebuf.h>
#include <iostream>
#include <string>
#include <vector>

#include "host_error.h"
#include "host_logger.h"
#include "host_options.h"
#include "host_run.h"

int main(int argc, char** argv) {
  using namespace ZorvanHost;
  HostOptions options;
  try {
    options = ParseHostOptions(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const UsageError& error) {
    std::cerr << "zorvan_host: " << error.what() << "\n(zorvan_host --help tells the options)\n";
    return ExitUsage;
  }
  if (options.help) {
    std::cout << HostUsage();
    return ExitDone;
  }

  // Events own standard output: whatever else writes to it (the plug-in, libraries) goes to standard error.
  std::cout.flush();
  const int eventDescriptor = dup(STDOUT_FILENO);
  if (eventDescriptor < 0 || dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
    std::perror("zorvan_host: cannot set up standard output");
    return ExitFailed;
  }
  __gnu_cxx::stdio_filebuf<char> eventBuffer(eventDescriptor, std::ios::out);
  std::ostream events(&eventBuffer);

  HostLogger logger(std::cerr, options.logLevel);
  try {
    return RunHost(options, events, logger);
  } catch (const std::exception& error) {
    events.flush();
    std::cerr << "zorvan_host: " << error.what() << "\n";
    return ExitFailed;
  }
}
