#pragma once
// Whether a detector is building its engine, from what it says while it takes a frame. A detector skips the
// frames it takes while its engine is built; it says so through the host logger, on the thread that delivers
// the frame: "Initializing the engine, frames will be skipped." when it starts an engine, a failed
// initialization attempt when a build fails and is retried, and "Finished initializing lpr detector." (or
// "... vehicle detector.") once it processes frames again.

#include <string>

namespace ZorvanHost {

class BuildWatch {
 public:
  // While it lives, the lines logged on the calling thread go to the watch.
  class Listening {
   public:
    explicit Listening(BuildWatch& watch);
    ~Listening();
    Listening(const Listening&) = delete;
    Listening& operator=(const Listening&) = delete;

   private:
    BuildWatch* previous_;
  };

  // Told about every line a plug-in logs; heeded when a watch listens on the calling thread.
  static void Notice(const char* message);

  // True from an announced build (or a failed attempt) until the detector processes frames again.
  bool Building() const { return building_; }

 private:
  void Heed(const std::string& message);

  bool building_ = false;
};

}  // namespace ZorvanHost
