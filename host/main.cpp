// zorvan_host: loads a detector plug-in and streams a video file through one of its detectors.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "host_error.h"
#include "host_logger.h"
#include "host_options.h"
#include "host_run.h"
#include "line_output.h"
#include "stop_signal.h"

namespace {

// Opens /dev/null on each of standard input, output and error that is closed, before anything opens a file
// that would take its number; answers whether standard output was open.
bool OpenStandardDescriptors() {
  bool outputOpen = true;
  for (int descriptor = STDIN_FILENO; descriptor <= STDERR_FILENO; ++descriptor) {
    if (fcntl(descriptor, F_GETFD) >= 0 || errno != EBADF) {
      continue;
    }
    outputOpen = outputOpen && descriptor != STDOUT_FILENO;
    // The lowest free number: this one.
    if (open("/dev/null", descriptor == STDIN_FILENO ? O_RDONLY : O_WRONLY) != descriptor) {
      std::_Exit(ZorvanHost::ExitFailed);
    }
  }
  return outputOpen;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace ZorvanHost;
  if (!OpenStandardDescriptors()) {
    std::cerr << "zorvan_host: standard output is closed: the events have nowhere to go\n";
    return ExitFailed;
  }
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

  // A write that fails says so (a reader gone, a file too large) instead of ending the process.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  // Events own standard output: whatever else writes to it (the plug-in, libraries) goes to standard error.
  std::cout.flush();
  const int eventDescriptor = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  if (eventDescriptor < 0 || dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
    std::perror("zorvan_host: cannot set up standard output");
    return ExitFailed;
  }
  DescriptorLineOutput events(eventDescriptor);
  InstallStopSignals();

  HostLogger logger(std::cerr, options.logLevel);
  try {
    return RunHost(options, events, logger);
  } catch (const DetectorLeftRunning& error) {
    std::cerr << "zorvan_host: " << error.what() << std::endl;
    // Nothing is unloaded or torn down: a thread of the plug-in may still run in it.
    std::_Exit(ExitFailed);
  } catch (const std::exception& error) {
    std::cerr << "zorvan_host: " << error.what() << "\n";
    return ExitFailed;
  }
}
