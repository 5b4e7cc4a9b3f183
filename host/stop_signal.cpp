#include "stop_signal.h"

#include <csignal>

namespace ZorvanHost {

namespace {

volatile std::sig_atomic_t stopSignal = 0;

void AskToStop(int signal) {
  stopSignal = signal;
  // The next one ends the process.
  std::signal(SIGINT, SIG_DFL);
  std::signal(SIGTERM, SIG_DFL);
}

}  // namespace

void InstallStopSignals() {
  struct sigaction action {};
  action.sa_handler = AskToStop;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

int StopSignal() { return stopSignal; }

}  // namespace ZorvanHost
