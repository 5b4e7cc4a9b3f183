/*
 * Runs the VideoSource constructor on a detached thread while the caller polls for its result and
 * for a stop signal; the two meet only in a shared Opening.
 */
#include "video_opener.h"

#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>

#include "stop_signal.h"
#include "video_source.h"

namespace ZorvanHost {

namespace {

// How often the waiting thread looks for a stop signal.
constexpr auto kSignalPoll = std::chrono::milliseconds(20);

// Both threads own it through a shared_ptr, so it outlives whichever leaves first. At most one of
// finished and abandoned becomes true, since each is decided under the mutex.
struct Opening {
  std::mutex mutex;
  std::condition_variable ended;
  bool finished = false;
  bool abandoned = false;
  std::unique_ptr<VideoSource> video;
  std::exception_ptr error;
};

}  // namespace

std::unique_ptr<VideoSource> OpenVideo(const std::string& path, uint64_t startTime) {
  auto opening = std::make_shared<Opening>();
  std::thread([opening, path, startTime] {
    std::unique_ptr<VideoSource> video;
    std::exception_ptr error;
    try {
      video = std::make_unique<VideoSource>(path, startTime);
    } catch (...) {
      error = std::current_exception();
    }
    std::lock_guard<std::mutex> lock(opening->mutex);
    // After a give-up the result stays in the local video, whose destructor runs on this thread.
    if (!opening->abandoned) {
      opening->video = std::move(video);
      opening->error = error;
      opening->finished = true;
      opening->ended.notify_all();
    }
  }).detach();

  std::unique_lock<std::mutex> lock(opening->mutex);
  while (!opening->ended.wait_for(lock, kSignalPoll, [&opening] { return opening->finished; })) {
    if (StopSignal() != 0) {
      opening->abandoned = true;
      return nullptr;
    }
  }
  if (opening->error) {
    std::rethrow_exception(opening->error);
  }
  // A member is not moved implicitly on return.
  return std::move(opening->video);
}

}  // namespace ZorvanHost
