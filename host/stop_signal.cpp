/*
 * Notes the number of a stop signal in a flag, which StopSignal reads from ordinary code.
 */
#include "stop_signal.h"

#include <csignal>

namespace ZorvanHost {

namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

volatile std::sig_atomic_t stopSignal = 0;

void AskToStop(int signal) {
  stopSignal = signal;
  // The next one ends the process.
  for (const int stop : kStopSignals) {
    std::signal(stop, SIG_DFL);
  }
}

}  // namespace

void InstallStopSignals() {
  struct sigaction action {};
  action.sa_handler = AskToStop;
  sigemptyset(&action.sa_mask);
  // Blocking calls such as read resume after the signal where the system can restart them, instead
  // of failing with EINTR.
  action.sa_flags = SA_RESTART;
  for (const int stop : kStopSignals) {
    sigaction(stop, &action, nullptr);
  }
}

int StopSignal() { return stopSignal; }

}  // namespace ZorvanHost
