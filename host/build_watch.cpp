/*
 * Passes a logged message to the watch listening on the calling thread, where known texts switch
 * its building flag and others leave it unchanged.
 */
#include "build_watch.h"

namespace ZorvanHost {

namespace {

thread_local BuildWatch* listening = nullptr;

}  // namespace

// The previous listener is kept and put back by the destructor, so scopes may nest.
BuildWatch::Listening::Listening(BuildWatch& watch) : previous_(listening) { listening = &watch; }

BuildWatch::Listening::~Listening() { listening = previous_; }

void BuildWatch::Notice(const char* message) {
  if (listening != nullptr && message != nullptr) {
    listening->Heed(message);
  }
}

void BuildWatch::Heed(const std::string& message) {
  if (message == "Initializing the engine, frames will be skipped." ||
      message.find("initialization attempt has failed") != std::string::npos) {
    building_ = true;
  } else if (message == "Finished initializing lpr detector." || message == "Finished initializing vehicle detector.") {
    building_ = false;
  }
}

}  // namespace ZorvanHost
