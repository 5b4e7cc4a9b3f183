#include "detector_stream.h"

#include <algorithm>
#include <chrono>
#include <future>
#include <memory>
#include <opencv2/core.hpp>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "build_watch.h"
#include "detector_advisor.h"
#include "device_frame.h"
#include "event_sink.h"
#include "event_writer.h"
#include "host_error.h"
#include "host_logger.h"
#include "host_plugin.h"
#include "host_polyline.h"
#include "line_output.h"
#include "planar_frame.h"
#include "stop_signal.h"
#include "video_opener.h"
#include "video_source.h"
#include "zkt8/zkt8.h"

namespace ZorvanHost {

namespace {

using Clock = std::chrono::steady_clock;

// How often the host reports its progress, in frames.
constexpr int64_t kProgressInterval = 100;
// While the detector builds its engine the host hands it a blank frame this often: the detector only looks
// whether its build is done when it takes a frame.
constexpr auto kBuildPoll = std::chrono::milliseconds(10);
// The host's own blank frames are timed at least this long before the video frame they stand in for (and
// after the last frame, when finishing the open tracks), so that a detector that drops frames too close to
// the last one it took takes them.
constexpr uint64_t kBlankFrameLead = 1000;
// Once the video ends the open tracks end as they would on a camera with nothing left in view: the host hands
// the detector blank frames at the video's frame interval until it has raised no target list for this long of
// their time (longer than any detector waits between the frames it takes, and than its queues are deep) ...
constexpr uint64_t kQuietSpan = 1000;
// ... but for no more than this long of their time.
constexpr uint64_t kDrainLimit = 20000;
// Every other blank frame is this dark grey rather than black: a recogniser that takes a frame equal to the
// one before as a repeat of it (and its plates) would otherwise never see the plates gone.
constexpr uint8_t kDimBlank = 8;

std::string RefusedSetting(const std::string& what, int32_t code) {
  return "the detector refused " + what + " with code " + std::to_string(code) +
         " (5 not supported, 6 bad value, 10 invalid argument)";
}

void ApplySettings(const HostOptions& options, ZKT8::Analytics::IDetector* detector,
                   std::vector<std::unique_ptr<PolylineSet>>& polylineSets) {
  if (options.settings.empty() && options.polylines.empty()) {
    return;
  }
  auto* adjuster = ZKT8::QueryContractAs<ZKT8::Analytics::IVisualSyncAdjuster>(detector);
  if (adjuster == nullptr) {
    throw HostError("the detector takes no settings");
  }
  for (const DetectorSetting& setting : options.settings) {
    const int32_t code = ApplyDetectorSetting(*adjuster, setting);
    if (code != ZKT8::Ok) {
      throw HostError(RefusedSetting("the setting " + setting.name + "=" + setting.text, code));
    }
  }
  // One set per name, its polylines in command-line order with the ids "1", "2", ...
  std::vector<std::string> names;
  for (const PolylineArgument& polyline : options.polylines) {
    if (std::find(names.begin(), names.end(), polyline.name) == names.end()) {
      names.push_back(polyline.name);
    }
  }
  for (const std::string& name : names) {
    auto set = std::make_unique<PolylineSet>();
    for (const PolylineArgument& polyline : options.polylines) {
      if (polyline.name == name) {
        set->Add(std::make_unique<HostPolyline>(std::to_string(set->Size() + 1), polyline.points));
      }
    }
    const int32_t code = adjuster->SetPolylines(name.c_str(), set.get());
    if (code != ZKT8::Ok) {
      throw HostError(RefusedSetting("the polylines of " + name, code));
    }
    polylineSets.push_back(std::move(set));
  }
}

// Destroys the detector on a thread of its own; false when it has not ended within the timeout (the thread
// is left to it).
bool DestroyWithin(ZKT8::Analytics::IDetector* detector, std::chrono::seconds timeout) {
  auto ended = std::make_shared<std::promise<void>>();
  std::future<void> done = ended->get_future();
  std::thread destroying([detector, ended] {
    detector->Destroy();
    ended->set_value();
  });
  if (done.wait_for(timeout) == std::future_status::ready) {
    destroying.join();
    return true;
  }
  destroying.detach();
  return false;
}

std::string Count(int64_t count, const std::string& what) { return std::to_string(count) + " " + what; }

// The run's last log line.
std::string ClosingLine(const StreamResult& result, int64_t listed, bool destroyed) {
  std::string line = std::string("host: detector ") + (destroyed ? "destroyed" : "not destroyed") + " after " +
                     Count(result.delivered, "frames (") + Count(result.refused, "answered with an error, ") +
                     Count(result.skipped, "skipped while its engine was built, ") +
                     Count(result.redelivered, "of them delivered again); ") +
                     Count(static_cast<int64_t>(result.events), "events written");
  if (result.eventsLost > 0) {
    line += ", " + Count(static_cast<int64_t>(result.eventsLost), "not written (") + result.writeError + ")";
  }
  line += "; video: " + Count(result.decoded, "frames decoded");
  if (listed >= 0) {
    line += " of " + Count(listed, "listed");
  }
  line += ", " + Count(result.undecodable, "could not be decoded");
  if (result.stopSignal != 0) {
    line += "; stopped by signal " + std::to_string(result.stopSignal);
  }
  if (!result.failure.empty()) {
    line += "; " + result.failure;
  }
  return line;
}

class DetectorStream {
 public:
  DetectorStream(HostPlugin& plugin, const HostOptions& options, LineOutput& events, HostLogger& logger,
                 const FrameObserver& observer)
      : plugin_(plugin),
        options_(options),
        logger_(logger),
        observer_(observer),
        writer_(events),
        sink_(writer_, logger),
        advisor_(logger) {}

  ~DetectorStream() {
    if (detector_ != nullptr) {
      detector_->Destroy();
    }
  }
  DetectorStream(const DetectorStream&) = delete;
  DetectorStream& operator=(const DetectorStream&) = delete;

  StreamResult Run(VideoSource& video);

 private:
  enum class Wait { Ready, Refused, Stopped, TimedOut };

  void Create();
  // One delivery of frame (to a device frame first, when the detector takes them), with the release check;
  // index is written with the events raised meanwhile. Answers the detector's code.
  int32_t Deliver(std::unique_ptr<PlanarFrame>& frame, std::unique_ptr<DeviceFrame>& device, int64_t index);
  // Delivers the video frame, waiting for the engine and delivering it again while the detector skips it.
  void DeliverVideoFrame(int64_t index);
  // Hands the detector blank frames until it processes one.
  Wait WaitForEngine(uint64_t before);
  // A blank frame (of luma level, black by default) of the video's size at the given time.
  std::unique_ptr<PlanarFrame>& Blank(uint64_t time, uint8_t level = 0);
  // Hands the detector blank frames after the last video frame until its open tracks have ended; answers
  // whether they did (see kQuietSpan).
  bool LetTracksEnd();
  // Ends the detector's open tracks at the end of the stream: LetTracksEnd, then, as a last resort for what is
  // still open, a crop-polyline change, which resets its recogniser on the next frame it takes after
  // reporting the open tracks as finished.
  void FinishOpenTracks();
  // The video's next frame into frame_; false at its end and when it fails (the failure is the stream's).
  bool NextFrame(VideoSource& source);
  // The first refusal of a frame is a warning; the later ones are counted in the closing line.
  void NoteRefusal(const std::string& message);
  bool Stopping() const { return result_.stopSignal != 0 || writer_.Failed() || !result_.failure.empty(); }

  HostPlugin& plugin_;
  const HostOptions& options_;
  HostLogger& logger_;
  const FrameObserver& observer_;
  EventWriter writer_;
  EventSink sink_;
  DetectorAdvisor advisor_;
  BuildWatch watch_;
  ZKT8::Analytics::IDetector* detector_ = nullptr;
  ZKT8::Analytics::IMediaReceiver* receiver_ = nullptr;
  std::vector<std::unique_ptr<PolylineSet>> polylineSets_;
  // One frame's memory for the whole stream, decoded into again once the detector released it.
  std::unique_ptr<PlanarFrame> frame_ = std::make_unique<PlanarFrame>();
  std::unique_ptr<DeviceFrame> deviceFrame_;
  std::unique_ptr<PlanarFrame> blank_;
  std::unique_ptr<DeviceFrame> blankDevice_;
  cv::Mat black_;
  // Frames the detector never released: it may still read them.
  std::vector<std::unique_ptr<PlanarFrame>> unreleasedFrames_;
  std::vector<std::unique_ptr<DeviceFrame>> unreleasedDeviceFrames_;
  uint64_t lastTime_ = 0;  // of the last video frame delivered
  int width_ = 0;          // and its size
  int height_ = 0;
  uint64_t interval_ = 40;   // between the video's frames, in ms
  uint64_t blankTime_ = 0;   // of the last blank frame that let the open tracks end
  int64_t refusals_ = 0;     // frames (video or blank) answered with an error code
  int64_t badReleases_ = 0;  // deliveries not released once
  StreamResult result_;
};

void DetectorStream::Create() {
  detector_ = plugin_.Module().CreateDetector(options_.detectorType.c_str(), &sink_, nullptr);
  if (detector_ == nullptr) {
    throw HostError("the plug-in made no detector of type '" + options_.detectorType + "'");
  }
  receiver_ = ZKT8::QueryContractAs<ZKT8::Analytics::IMediaReceiver>(detector_);
  if (receiver_ == nullptr) {
    throw HostError("the detector takes no frames");
  }
  ApplySettings(options_, detector_, polylineSets_);
  // After the settings: the preferred format follows the detector's mode.
  if (auto* advising = ZKT8::QueryContractAs<ZKT8::Analytics::IAdvisingDetector>(detector_)) {
    advising->SetAdvisor(&advisor_);
  }
  logger_.Progress("host: detector " + options_.detectorType + " created; plug-in directory " + plugin_.Directory());
}

int32_t DetectorStream::Deliver(std::unique_ptr<PlanarFrame>& frame, std::unique_ptr<DeviceFrame>& device,
                                int64_t index) {
  if (!advisor_.DeviceFrames()) {
    device.reset();
  } else if (device) {
    device->Refill(*frame);
  } else {
    device = std::make_unique<DeviceFrame>(*frame);
  }
  int32_t code = ZKT8::Ok;
  {
    const BuildWatch::Listening listening(watch_);
    writer_.SetCurrentFrame(index);
    code = device ? receiver_->Receive(device.get()) : receiver_->Receive(frame.get());
    writer_.SetCurrentFrame(-1);
  }
  const int releases = device ? device->ReleaseCount() : frame->ReleaseCount();
  if (releases != 1) {
    const std::string message =
        "host: " + (index >= 0 ? "frame " + std::to_string(index) : std::string("a blank frame")) + " was released " +
        std::to_string(releases) + " times instead of once";
    if (badReleases_++ == 0) {
      logger_.Error(message + " (later ones are logged at information level)");
    } else {
      logger_.Info(message);
    }
    if (releases == 0) {
      if (device) {
        unreleasedDeviceFrames_.push_back(std::exchange(device, nullptr));
      } else {
        unreleasedFrames_.push_back(std::exchange(frame, std::make_unique<PlanarFrame>()));
      }
    }
  }
  return code;
}

std::unique_ptr<PlanarFrame>& DetectorStream::Blank(uint64_t time, uint8_t level) {
  if (black_.cols != width_ || black_.rows != height_) {
    black_.create(height_, width_, CV_8UC1);
  }
  black_.setTo(level);
  if (!blank_) {
    blank_ = std::make_unique<PlanarFrame>();
  }
  blank_->Refill(black_, time);
  return blank_;
}

bool DetectorStream::NextFrame(VideoSource& source) {
  try {
    return source.Next(*frame_);
  } catch (const HostError& error) {
    result_.failure = error.what();
    return false;
  }
}

void DetectorStream::NoteRefusal(const std::string& message) {
  if (refusals_++ == 0) {
    logger_.Warning(message + " (later refusals are counted, not logged)");
  } else {
    logger_.Info(message);
  }
}

DetectorStream::Wait DetectorStream::WaitForEngine(uint64_t before) {
  const auto started = Clock::now();
  const auto deadline = started + std::chrono::seconds(options_.waitTimeout);
  logger_.Progress("host: the detector skips frames while it builds its engine; waiting for it (at most " +
                   std::to_string(options_.waitTimeout) + " s)");
  for (uint64_t poll = 0;; ++poll) {
    if (StopSignal() != 0) {
      return Wait::Stopped;
    }
    if (Clock::now() >= deadline) {
      return Wait::TimedOut;
    }
    std::this_thread::sleep_for(kBuildPoll);
    // Each earlier than the last: a detector that drops frames too close to the last one it took never
    // drops one that comes before it.
    const int32_t code = Deliver(Blank(before - kBlankFrameLead - poll), blankDevice_, -1);
    if (code != ZKT8::Ok) {
      NoteRefusal("host: while its engine was built the detector answered a frame with code " + std::to_string(code));
      return Wait::Refused;
    }
    if (!watch_.Building()) {
      const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
      logger_.Progress("host: the detector's engine was built after " + std::to_string(waited.count()) + " ms");
      return Wait::Ready;
    }
  }
}

void DetectorStream::DeliverVideoFrame(int64_t index) {
  const uint64_t time = frame_->GetTimestamp();
  bool skipped = false;
  for (;;) {
    const PlanarFrame* delivering = frame_.get();
    const auto started = Clock::now();
    const int32_t code = Deliver(frame_, deviceFrame_, index);
    const auto took = Clock::now() - started;
    if (code == ZKT8::Ok && watch_.Building()) {
      if (!skipped) {
        skipped = true;
        ++result_.skipped;
      }
      // At a camera's pace the frame is gone, as it would be with a camera; so is a frame the detector kept.
      if (options_.frameRate == 0 && frame_.get() == delivering) {
        const Wait wait = WaitForEngine(time);
        if (wait == Wait::Ready || wait == Wait::Refused) {
          frame_->ResetReleases();
          continue;
        }
        if (wait == Wait::TimedOut) {
          result_.failure = "the detector's engine was not built within " + std::to_string(options_.waitTimeout) +
                            " s (--wait-timeout)";
        } else {
          result_.stopSignal = StopSignal();
        }
      }
    } else if (skipped) {
      ++result_.redelivered;
    }
    if (observer_) {
      observer_(index, took);
    }
    if (code != ZKT8::Ok) {
      ++result_.refused;
      NoteRefusal("host: frame " + std::to_string(index) + " (time " + std::to_string(time) + ") answered with code " +
                  std::to_string(code));
    }
    return;
  }
}

bool DetectorStream::LetTracksEnd() {
  uint64_t& time = blankTime_;
  time = lastTime_;
  uint64_t quietFrom = 0;
  int64_t quietFrames = 0;
  int64_t blanks = 0;
  while (time - lastTime_ < kDrainLimit) {
    time += interval_;
    const uint64_t lists = sink_.TargetListsCommitted();
    const int32_t code = Deliver(Blank(time, blanks % 2 == 0 ? 0 : kDimBlank), blankDevice_, -1);
    ++blanks;
    if (code != ZKT8::Ok) {
      NoteRefusal("host: a blank frame that lets the open tracks end was answered with code " + std::to_string(code));
      return false;
    }
    if (writer_.Failed() || watch_.Building()) {
      return false;
    }
    if (sink_.TargetListsCommitted() != lists) {
      quietFrames = 0;
      continue;
    }
    if (quietFrames++ == 0) {
      quietFrom = time;
    }
    if (quietFrames >= 2 && time - quietFrom >= kQuietSpan) {
      logger_.Info("host: the open tracks ended within " + std::to_string(blanks) + " blank frames");
      return true;
    }
  }
  logger_.Warning("host: tracks were still open after " + std::to_string(blanks) + " blank frames (" +
                  std::to_string(time - lastTime_) + " ms)");
  return false;
}

void DetectorStream::FinishOpenTracks() {
  if (result_.delivered == 0 || watch_.Building() || writer_.Failed()) {
    return;
  }
  const bool ended = LetTracksEnd();
  if (writer_.Failed() || watch_.Building()) {
    return;
  }
  // Tracks may still be open: after the limit, or from frames the detector had not handled yet.
  auto* adjuster = ZKT8::QueryContractAs<ZKT8::Analytics::IVisualSyncAdjuster>(detector_);
  PolylineSet unchanged;
  if (adjuster == nullptr || adjuster->SetPolylines("cropPolyline", &unchanged) != ZKT8::Ok) {
    if (!ended) {
      logger_.Warning("host: the detector's open tracks cannot be finished; they are not reported");
    }
    return;
  }
  const uint64_t lists = sink_.TargetListsCommitted();
  const uint64_t committed = sink_.Committed();
  const int32_t code = Deliver(Blank(blankTime_ + kBlankFrameLead), blankDevice_, -1);
  if (code != ZKT8::Ok) {
    NoteRefusal("host: the frame that finishes the open tracks was answered with code " + std::to_string(code));
  } else if (sink_.TargetListsCommitted() != lists) {
    const uint64_t others = sink_.Committed() - committed - (sink_.TargetListsCommitted() - lists);
    logger_.Warning("host: the detector still had open tracks; resetting its recogniser finished them (" +
                    std::to_string(others) + " events besides the target list)");
  }
}

StreamResult DetectorStream::Run(VideoSource& video) {
  Create();
  int64_t& delivered = result_.delivered;
  VideoSource* source = &video;
  std::unique_ptr<VideoSource> again;
  int64_t listed = 0;
  const auto streamStart = Clock::now();
  for (int64_t repetition = 1;; ++repetition) {
    interval_ = std::max<uint64_t>(
        1, static_cast<uint64_t>(1000.0 / (source->FramesPerSecond() > 0.0 ? source->FramesPerSecond() : 25.0)));
    while (!Stopping() && (!options_.maxFrames || delivered < *options_.maxFrames) && NextFrame(*source)) {
      if (options_.frameRate > 0) {
        std::this_thread::sleep_until(streamStart +
                                      delivered * std::chrono::microseconds(1000000 / options_.frameRate));
      }
      if (StopSignal() != 0) {
        result_.stopSignal = StopSignal();
        break;
      }
      const int width = static_cast<int>(frame_->GetWidth());
      const int height = static_cast<int>(frame_->GetHeight());
      if (delivered > 0 && (width != width_ || height != height_) && !watch_.Building()) {
        // The detector resets its recogniser on a frame of another size: its open tracks end first.
        logger_.Progress("host: frame " + std::to_string(delivered) + " is " + std::to_string(width) + "x" +
                         std::to_string(height) + " after " + std::to_string(width_) + "x" + std::to_string(height_) +
                         "; the open tracks end first");
        LetTracksEnd();
        result_.stopSignal = StopSignal();
        if (Stopping()) {
          break;
        }
      }
      lastTime_ = frame_->GetTimestamp();
      width_ = width;
      height_ = height;
      DeliverVideoFrame(delivered);
      ++delivered;
      if (delivered % kProgressInterval == 0) {
        logger_.Info("host: " + std::to_string(delivered) + " frames delivered");
      }
      result_.stopSignal = StopSignal();
    }
    result_.decoded += source->FramesRead();
    result_.undecodable += source->Undecodable();
    listed = listed >= 0 && source->Ended() && source->FramesListed() >= 0 ? listed + source->FramesListed() : -1;

    if (Stopping() || repetition >= options_.repeat || (options_.maxFrames && delivered >= *options_.maxFrames)) {
      break;
    }
    // The video again, its first frame one frame interval after the last one delivered.
    try {
      again = OpenVideo(options_.videoPath, lastTime_ + interval_);
    } catch (const HostError& error) {
      result_.failure = std::string("repetition ") + std::to_string(repetition + 1) + ": " + error.what();
      break;
    }
    if (!again) {
      result_.stopSignal = StopSignal();
      break;
    }
    source = again.get();
  }
  if (result_.stopSignal != 0) {
    logger_.Warning("host: stopped by signal " + std::to_string(result_.stopSignal) + "; finishing the open tracks");
  }
  // Every track still open is reported, at the end of the video, at --max-frames, on a failure to read the
  // video again and on a stop signal alike.
  FinishOpenTracks();
  if (result_.stopSignal == 0) {
    result_.stopSignal = StopSignal();
  }

  const bool destroyed = DestroyWithin(std::exchange(detector_, nullptr), std::chrono::seconds(options_.waitTimeout));
  if (!destroyed) {
    result_.abandoned = true;
    const std::string stuck = "the detector did not end within " + std::to_string(options_.waitTimeout) +
                              " s (--wait-timeout); a build of its engine may be stuck";
    result_.failure = result_.failure.empty() ? stuck : result_.failure + "; " + stuck;
  }
  result_.events = writer_.LinesWritten();
  result_.eventsLost = writer_.LinesLost();
  result_.writeError = writer_.Error();
  const bool complete = result_.refused == 0 && result_.skipped == result_.redelivered && result_.eventsLost == 0 &&
                        result_.undecodable == 0 && result_.stopSignal == 0 && result_.failure.empty();
  const std::string closing = ClosingLine(result_, listed, destroyed);
  if (complete) {
    logger_.Progress(closing);
  } else {
    logger_.Warning(closing);
  }
  return result_;
}

}  // namespace

StreamResult StreamVideo(HostPlugin& plugin, VideoSource& video, const HostOptions& options, LineOutput& events,
                         HostLogger& logger, const FrameObserver& observer) {
  DetectorStream stream(plugin, options, events, logger, observer);
  return stream.Run(video);
}

StreamResult StreamVideo(HostPlugin& plugin, VideoSource& video, const HostOptions& options, std::ostream& events,
                         HostLogger& logger, const FrameObserver& observer) {
  StreamLineOutput output(events);
  return StreamVideo(plugin, video, options, output, logger, observer);
}

}  // namespace ZorvanHost
