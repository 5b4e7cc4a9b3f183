#pragma once
// Opening a video so that a stop signal ends the wait: a FIFO without a writer, or a file on a mount that
// does not answer, blocks the open (and the open restarts after the signal's handler).

#include <cstdint>
#include <memory>
#include <string>

namespace ZorvanHost {

class VideoSource;

// The video opened as VideoSource opens it, on a thread of its own; null when a stop signal came before the
// open ended (the thread is left to it, and closes the video should it ever open). Throws what VideoSource
// throws.
std::unique_ptr<VideoSource> OpenVideo(const std::string& path, uint64_t startTime);

}  // namespace ZorvanHost
