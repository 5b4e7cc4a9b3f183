// A stand-in detector plug-in for the host's integration tests. It offers the same entry points, detector
// types and setting names as the licence-plate plug-in, but its "recognition" is a script: every N taken frames
// form one plate track (ids 1, 2, ...) that moves down the frame. It reports a target list per taken frame and
// one "plateRecognized" event per track, and, on request, one "fakeFrame" event per taken frame describing the
// buffer it received, so that tests see exactly what the host delivered. On request it builds an "engine" first,
// as the licence-plate plug-in does: it skips the frames it takes meanwhile and says so in the same words; a
// crop-polyline change finishes the open track at the next frame taken; a dark frame shows no plate.

#include <json/json.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ZktFramework/detector_event_factory.h"
#include "ZktFramework/json_writer.h"
#include "ZktFramework/time_text.h"
#include "zkt8/zkt8.h"

// C linkage keeps the exported names unmangled so that they can be looked up by plain name, and
// default visibility keeps them exported even if the library is built with hidden symbols.
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace FakePlugin {

using namespace ZKT8;

// Archive reports a plate once its track has ended and limits it to the readings within the
// timeout. Live and Parking may report before the end, and Parking also drops frames that follow
// too closely.
enum class Mode { Archive, Live, Parking };

struct Rect {
  double x, y, width, height;
};

struct Reading {
  uint64_t time;
  Rect rect;
};

// A null logger is tolerated, and messages below the logger's own level are dropped before the
// call.
void Log(ILogger* logger, uint32_t level, const std::string& message) {
  if (logger != nullptr && logger->GetLogLevel() <= level) {
    logger->Log(level, __FILE__, __LINE__, "FakePlugin", message.c_str());
  }
}

// Tries the listed interfaces in order and stops at the first whose contract name matches; null
// means none did. The static_cast has to happen here, while the object's type is known: with
// several bases each interface can sit at a different address, and a void pointer can no longer be
// adjusted.
template <class... Interfaces, class Object>
void* FindView(Object* object, const char* contractName) {
  void* view = nullptr;
  ((view == nullptr && IsContractName<Interfaces>(contractName) ? (view = static_cast<Interfaces*>(object), 0) : 0),
   ...);
  return view;
}

double PlaneMean(const uint8_t* plane, uint32_t stride, uint32_t width, uint32_t height) {
  // A missing or empty plane gives -1, which no real mean can be, so a test can tell it from a
  // plane of zeros.
  if (plane == nullptr || width == 0 || height == 0) {
    return -1.0;
  }
  double sum = 0.0;
  for (uint32_t row = 0; row < height; ++row) {
    for (uint32_t column = 0; column < width; ++column) {
      // Rows start a stride apart but only width samples of each are summed, so padding at the end
      // of a row does not affect the mean.
      sum += plane[static_cast<size_t>(row) * stride + column];
    }
  }
  return sum / (static_cast<double>(width) * height);
}

// Frames enter through Receive, which filters them (parking gap, build, darkness, refusal) and
// hands the rest to Track; Track keeps the readings of the open track and calls RaisePlate at most
// once for it. Settings only store values that later frames read. The one other thread is the
// build thread, which reports back through built_.
class FakeDetector : public Analytics::IDetector,
                     public Analytics::IMediaReceiver,
                     public Analytics::IVisualSyncAdjuster,
                     public Analytics::IAdvisingDetector {
 public:
  FakeDetector(Analytics::IDetectorEventSink* sink, ILogger* logger, Analytics::ITargetEnumeratorFactory* targetLists,
               Mode mode)
      : logger_(logger),
        events_(static_cast<Analytics::IDetector*>(this), sink, logger, "LprDetector"),
        targetLists_(targetLists),
        mode_(mode),
        jsonWriter_(Framework::CreateJsonWriter()) {}

  const void* QueryContract(const char* contractName) const override {
    return const_cast<FakeDetector*>(this)->QueryContract(contractName);
  }
  void* QueryContract(const char* contractName) override {
    // IContract is reached through a fixed base, so each query for it on one detector yields the
    // same address.
    if (IsContractName<IContract>(contractName)) {
      return static_cast<IContract*>(static_cast<Analytics::IDetector*>(this));
    }
    if (IsContractName<ISyncAdjuster>(contractName)) {
      return static_cast<ISyncAdjuster*>(static_cast<Analytics::IVisualSyncAdjuster*>(this));
    }
    return FindView<IDestroyable, Analytics::IDetector, Analytics::IMediaReceiver, Analytics::IVisualSyncAdjuster,
                    Analytics::IAdvisingDetector>(this, contractName);
  }

  // The detector is made with new in CreateDetector and frees itself here, so nothing may touch it
  // after this call.
  void Destroy() override { delete this; }

  ~FakeDetector() override {
    {
      // The flag is set under the mutex so that the build thread cannot test it, find it false and
      // then miss the notification before it starts to wait.
      std::lock_guard<std::mutex> lock(buildMutex_);
      stopBuild_ = true;
    }
    buildWake_.notify_all();
    // Waits for the build, as the licence-plate plug-in does.
    if (build_.joinable()) {
      build_.join();
    }
  }

  void SetAdvisor(Analytics::IDetectorAdvisor* advisor) override {
    // The format is requested only from an advisor that announces the capability. The advisor is
    // not kept, so this is the one moment the request is made.
    if (advisor != nullptr && (advisor->GetCapabilities() & Analytics::AdvisorCapabilityPreferredFormat) != 0) {
      Analytics::BufferFormatRequest request{};
      request.format = Analytics::BufferFormatPlanarHost;
      advisor->SetPreferredFormat(&request);
    }
  }

  int32_t SetValue(const char* name, const char* value) override {
    if (name == nullptr || value == nullptr) {
      return InvalidArgument;
    }
    const std::string key(name);
    const std::string text(value);
    if (key.rfind("country_", 0) == 0) {
      // The last character picks the slot: "country_3" fills countries_[2], and anything outside 1
      // to 5 is a BadValue.
      const char slot = key.back();
      if (slot < '1' || slot > '5') {
        return BadValue;
      }
      countries_[slot - '1'] = text;
      return Ok;
    }
    // This setting and the next two are checked against their accepted values but not stored, as
    // the script does not depend on them.
    if (key == "mode") {
      return text == "CPU" || text.rfind("GPU", 0) == 0 ? Ok : BadValue;
    }
    if (key == "directionDetectionAlg") {
      return text == "ByCooridnates" || text == "ByScaleChange" ? Ok : BadValue;
    }
    if (key == "SpeedCalculation") {
      return text == "Off" || text == "Kmph" || text == "Mph" ? Ok : BadValue;
    }
    if (key == "fakeBuildReads") {
      buildReads_ = text;
      return Ok;
    }
    return NotSupported;
  }

  int32_t SetValue(const char* name, double) override {
    if (name == nullptr) {
      return InvalidArgument;
    }
    const std::string key(name);
    return key == "SpeedCalcCalibAreaWidth" || key == "SpeedCalcCalibAreaHeight" ? Ok : NotSupported;
  }

  int32_t SetValue(const char* name, int32_t value) override {
    if (name == nullptr) {
      return InvalidArgument;
    }
    const std::string key(name);
    if (key == "forceReportTimeout") {
      // Seconds become milliseconds, so 1 gives 1000. Zero becomes the largest value, which in
      // practice means no early report and no cut of archive readings. A negative value stays
      // negative and switches the timeout off, like the default.
      forceReportTimeoutMs_ = value == 0 ? INT32_MAX : value * 1000;
      return Ok;
    }
    if (key == "minPlateAR" || key == "numOfThreads" || key == "FrameScale") {
      return Ok;
    }
    if (key == "fakePlateFrames") {
      // plateFrames_ divides the frame counter in Receive and Track, so it must never be zero.
      if (value < 1) {
        return BadValue;
      }
      plateFrames_ = value;
      return Ok;
    }
    // Counted in taken frames from 0, so 2 refuses the third one. A negative value matches no
    // frame.
    if (key == "fakeRefuseFrame") {
      refuseFrame_ = value;
      return Ok;
    }
    if (key == "fakeRefuseFrom") {
      refuseFrom_ = value;
      return Ok;
    }
    if (key == "fakeBuildMilliseconds") {
      buildMilliseconds_ = value;
      return Ok;
    }
    return NotSupported;
  }

  int32_t SetValue(const char* name, bool value) override {
    if (name == nullptr) {
      return InvalidArgument;
    }
    const std::string key(name);
    if (key == "enableVehicleRecognition") {
      return Ok;
    }
    if (key == "fakeFrameEvents") {
      frameEvents_ = value;
      return Ok;
    }
    return NotSupported;
  }

  int32_t SetRectangles(const char*, IRectangleEnumerator*) override { return NotSupported; }
  int32_t SetMask(const char*, IContract*) override { return NotSupported; }

  // Stores the living polylines as text that the fakeFrame event can carry:
  // "a:0,0;1,0.5|b:0.2,0.2" is polyline a with two points and b with one. The new text replaces
  // the old, so an enumerator without living polylines clears the area.
  int32_t SetPolylines(const char* name, IPolylineEnumerator* polylines) override {
    if (name == nullptr || polylines == nullptr) {
      return InvalidArgument;
    }
    const std::string key(name);
    if (key != "cropPolyline" && key != "SpeedCalcCalibArea") {
      return NotSupported;
    }
    std::string described;
    polylines->Reset();
    while (polylines->MoveNext()) {
      IPolyline* polyline = polylines->GetCurrent();
      const auto* properties = QueryContractAs<IPropertiesGetter>(static_cast<IContract*>(polyline));
      bool alive = false;
      // A polyline whose properties cannot be read counts as not alive and is left out.
      if (properties == nullptr || properties->GetValue("is_alive", &alive) != Ok || !alive) {
        continue;
      }
      uint32_t size = 0;
      std::string id = "INVALID";
      // The first call passes no buffer and only learns the size; the second fetches the text. If
      // either step does not go as expected the id stays "INVALID", but the points are still
      // described.
      if (properties->GetValue("id", nullptr, &size) == BufferTooSmall) {
        std::vector<char> buffer(size);
        if (properties->GetValue("id", buffer.data(), &size) == Ok) {
          id.assign(buffer.data(), size);
        }
      }
      described += (described.empty() ? "" : "|") + id + ":";
      polyline->Reset();
      bool first = true;
      while (polyline->MoveNext()) {
        const PolylinePoint point = polyline->GetCurrent();
        described += (first ? "" : ";") + Number(point.x) + "," + Number(point.y);
        first = false;
      }
    }
    (key == "cropPolyline" ? cropAreas_ : calibrationArea_) = described;
    // The flag is only raised here and is lowered by Receive. The "or" keeps a pending crop change
    // alive when a calibration area is set before the next frame.
    finishTrack_ = finishTrack_ || key == "cropPolyline";
    return Ok;
  }

  // Each path past the null check releases the frame exactly once, and planar is a view of that
  // frame, so it must not be used after the release.
  int32_t Receive(MFF::IMediaFrame* frame) override {
    if (frame == nullptr) {
      return InvalidArgument;
    }
    const uint64_t time = frame->GetTimestamp();
    // With frames 40 ms apart, those at +40, +80 and +120 ms are dropped and the one at +160 is
    // taken, that is every fourth. A dropped frame changes no state: it neither starts the build
    // nor finishes a track.
    if (mode_ == Mode::Parking && time - lastTime_ < 150) {
      frame->Release();
      return Ok;
    }
    auto* planar = QueryContractAs<MFF::IPlanarBuffer>(static_cast<IContract*>(frame));
    // The size check also protects PlaneMax, which dereferences the largest element of a row and
    // so needs a row that is not empty.
    if (planar == nullptr || planar->GetWidth() == 0 || planar->GetHeight() == 0) {
      frame->Release();
      return InvalidArgument;
    }
    // Skipped frames do not advance taken_, so the script starts with the first frame after the
    // build. A pending crop change waits as well, since its flag is read further down.
    if (Building()) {
      lastTime_ = time;
      frame->Release();
      return Ok;
    }
    // This comes before the darkness test, so even a dark frame closes the open track. The
    // exchange clears the flag whether or not there was a track to close.
    if (std::exchange(finishTrack_, false) && !readings_.empty()) {
      if (!reported_) {
        // With four frames per track and taken_ at 6, track 2 is open with two readings: it is
        // reported now unless an early report already went out.
        RaisePlate(taken_ / plateFrames_ + 1);
      }
      readings_.clear();
      // Moves the counter to the start of the next track. In the same example taken_ goes from 6
      // to 8, so the next frame has index 0 and opens track 3.
      taken_ = (taken_ / plateFrames_ + 1) * plateFrames_;
    }
    // A frame whose brightest luma sample is 15 counts as dark, one with 16 does not. Dark frames
    // leave taken_ alone, so they lengthen a track in time but not in readings.
    if (PlaneMax(*planar) < 16) {
      // Nothing to see in a dark frame.
      if (frameEvents_) {
        RaiseFrameEvent(*planar, time);
      }
      lastTime_ = time;
      frame->Release();
      return Ok;
    }
    // Counted before the refusal, so a refused frame still uses up its place: refusing frame 1 of
    // a four-frame track leaves the readings of frames 0, 2 and 3. It raises no event and no
    // target list.
    const int taken = taken_++;
    if (taken == refuseFrame_ || (refuseFrom_ >= 0 && taken >= refuseFrom_)) {
      Log(logger_, LogLevelError, "Error during ProcessFrame: refused on request");
      frame->Release();
      return ProcessingFailed;
    }
    if (frameEvents_) {
      RaiseFrameEvent(*planar, time);
    }
    Track(taken, time);
    lastTime_ = time;
    frame->Release();
    return Ok;
  }

 private:
  static std::string Number(double value) {
    char text[32];
    // %g drops trailing zeros, so 0.5 is written "0.5" and 1.0 is written "1".
    std::snprintf(text, sizeof text, "%g", value);
    return text;
  }

  static int PlaneMax(const MFF::IPlanarBuffer& planar) {
    int max = 0;
    for (uint32_t row = 0; row < planar.GetHeight(); ++row) {
      const uint8_t* line = planar.GetPlane0() + static_cast<size_t>(row) * planar.GetStride0();
      max = std::max<int>(max, *std::max_element(line, line + planar.GetWidth()));
    }
    return max;
  }

  // Whether the engine is still being built; the first call starts the build.
  bool Building() {
    // With neither build setting given there is no engine to wait for, and the first frame is
    // handled at once.
    if (buildMilliseconds_ <= 0 && buildReads_.empty()) {
      return false;
    }
    // A thread stays joinable after its function has returned, until it is joined. As only the
    // destructor joins it, the build starts once per detector.
    if (!build_.joinable()) {
      Log(logger_, LogLevelProgress, "Initializing the engine, frames will be skipped.");
      build_ = std::thread([this] { Build(); });
    }
    if (!built_) {
      return true;
    }
    // The finish is logged by the first frame that finds the build done, not by the build thread,
    // and that same frame is then processed normally.
    if (!announced_) {
      announced_ = true;
      Log(logger_, LogLevelProgress, "Finished initializing lpr detector.");
    }
    return false;
  }

  // Takes the time asked for (less when the detector goes), then reads the file asked for (a FIFO without a
  // writer blocks here, whatever happens).
  void Build() {
    {
      std::unique_lock<std::mutex> lock(buildMutex_);
      // Ends at the timeout or as soon as the destructor sets stopBuild_. When only a file was
      // asked for, the time is clamped to zero and the wait returns immediately.
      buildWake_.wait_for(lock, std::chrono::milliseconds(std::max(buildMilliseconds_, 0)),
                          [this] { return stopBuild_; });
    }
    // Runs even if the wait was cut short, so the destructor's join lasts until this read has
    // ended.
    if (!buildReads_.empty()) {
      const int file = ::open(buildReads_.c_str(), O_RDONLY);
      if (file >= 0) {
        char byte = 0;
        // Reads to the end of the file or to an error; the content is thrown away, only the time
        // it takes matters.
        while (::read(file, &byte, 1) > 0) {}
        ::close(file);
      }
    }
    // Set even when the file could not be opened, so a wrong path does not leave the detector
    // skipping frames for good.
    built_ = true;
  }

  void RaiseFrameEvent(const MFF::IPlanarBuffer& planar, uint64_t time) {
    const uint32_t width = planar.GetWidth();
    const uint32_t height = planar.GetHeight();
    // Chroma planes have half the luma size, rounded up so that an odd last column or row is
    // covered: 5 by 3 luma gives 3 by 2 chroma.
    const uint32_t chromaWidth = (width + 1) / 2;
    const uint32_t chromaHeight = (height + 1) / 2;
    Framework::CDetectorEvent event = events_.CreateEvent("fakeFrame", time);
    event.SetValue("Width", static_cast<int32_t>(width));
    event.SetValue("Height", static_cast<int32_t>(height));
    event.SetValue("Stride0", static_cast<int32_t>(planar.GetStride0()));
    event.SetValue("Stride1", static_cast<int32_t>(planar.GetStride1()));
    event.SetValue("Stride2", static_cast<int32_t>(planar.GetStride2()));
    event.SetValue("Plane1Size", static_cast<int32_t>(planar.GetPlane1Size()));
    event.SetValue("MeanY", PlaneMean(planar.GetPlane0(), planar.GetStride0(), width, height));
    event.SetValue("MeanCb", PlaneMean(planar.GetPlane1(), planar.GetStride1(), chromaWidth, chromaHeight));
    event.SetValue("MeanCr", PlaneMean(planar.GetPlane2(), planar.GetStride2(), chromaWidth, chromaHeight));
    std::string countries;
    for (const std::string& country : countries_) {
      // A comma is added once any text is present, so with only the first slot set the result is
      // "Russia,,,,", while empty slots before the first filled one leave no comma.
      countries += (countries.empty() ? "" : ",") + country;
    }
    event.SetValue("Countries", countries.c_str());
    event.SetValue("CropAreas", cropAreas_.c_str());
    event.SetValue("CalibrationArea", calibrationArea_.c_str());
    event.Commit();
  }

  // One scripted track per plateFrames_ taken frames.
  void Track(int taken, uint64_t time) {
    // With four frames per track, taken 5 gives index 1 of track 2.
    const int index = taken % plateFrames_;
    const int trackId = taken / plateFrames_ + 1;
    if (index == 0) {
      readings_.clear();
      reported_ = false;
    }
    // Each reading lies 0.05 lower than the one before, in fractions of the frame: index 0 is at y
    // 0.1 and index 3 at 0.25.
    const Rect rect{0.1, 0.1 + 0.05 * index, 0.2, 0.05};
    readings_.push_back({time, rect});
    const bool finished = index == plateFrames_ - 1;
    // 1 marks the first frame of a track, 2 the last and 0 those between. When a track is a single
    // frame, the last wins and it gets 2.
    const int32_t status = finished ? 2 : (index == 0 ? 1 : 0);

    // The sign is tested first because a negative timeout cast to unsigned would become huge. The
    // limit must be exceeded: with 1000 ms and frames 40 ms apart the report comes at +1040 ms,
    // provided the track has that many frames.
    const bool early = mode_ != Mode::Archive && forceReportTimeoutMs_ >= 0 &&
                       time - readings_.front().time > static_cast<uint64_t>(forceReportTimeoutMs_);
    // An early report carries only the readings so far, and reported_ then suppresses the one at
    // the end of the track.
    if (!reported_ && (finished || early)) {
      RaisePlate(trackId);
      reported_ = true;
    }

    Framework::TargetEnumeratorPtr list(targetLists_->CreateTargetEnumerator(lastTime_));
    // If no target could be added, the list is still raised, so each tracked frame has its list.
    if (Analytics::ITarget* target = list->AddTarget(static_cast<uint32_t>(trackId))) {
      target->SetState(status);
      target->SetRectangle(rect.x, rect.y, rect.width, rect.height);
      if (auto* properties = QueryContractAs<ISyncAdjuster>(static_cast<IContract*>(target))) {
        properties->SetValue("ObjectClass", "Vehicle");
      }
    }
    events_.RaiseTargetList(std::move(list));
  }

  // Needs at least one reading. The first is always used, being at distance 0 from itself, so used
  // is never empty and taking its front, middle and back is valid.
  void RaisePlate(int trackId) {
    // The archive detector reports only the readings within the timeout of the first one.
    std::vector<Reading> used;
    for (const Reading& reading : readings_) {
      // The limit is inclusive: 1000 ms with readings 40 ms apart keeps those from 0 to 1000 ms,
      // 26 in all.
      if (mode_ != Mode::Archive || forceReportTimeoutMs_ < 0 ||
          reading.time - readings_.front().time <= static_cast<uint64_t>(forceReportTimeoutMs_)) {
        used.push_back(reading);
      }
    }
    // The middle reading stands for the best one: of four readings it is the third, of a single
    // one that reading itself. Its time is also the event's time.
    const Reading& best = used[used.size() / 2];
    const std::string country = countries_[0].empty() ? "Russia" : countries_[0];
    Json::Value hypothesis(Json::objectValue);
    hypothesis["OCRQuality"] = 90;
    hypothesis["PlateCountry"] = country;
    hypothesis["PlateFull"] = "FAKE" + std::to_string(trackId);
    Json::Value rectangle(Json::arrayValue);
    // The rectangle is sent as two corners, not as a corner and a size: the reading at index 2
    // gives about 0.1, 0.2, 0.3, 0.25.
    for (double value : {best.rect.x, best.rect.y, best.rect.x + best.rect.width, best.rect.y + best.rect.height}) {
      rectangle.append(value);
    }
    hypothesis["PlateRectangle"] = rectangle;
    hypothesis["TimeBest"] = Framework::TimestampToIsoString(best.time);
    Json::Value payload(Json::objectValue);
    const double firstY = used.front().rect.y;
    const double lastY = used.back().rect.y;
    // 1 means y grew from the first reading to the last, 2 that it shrank. The script only moves
    // down, so it yields 1, or 0 when a single reading was used.
    payload["Direction"] = firstY < lastY ? 1 : (firstY > lastY ? 2 : 0);
    payload["Hypotheses"].append(hypothesis);
    payload["TimeBegin"] = Framework::TimestampToIsoString(used.front().time);
    payload["TimeEnd"] = Framework::TimestampToIsoString(used.back().time);
    const std::string text = Framework::WriteJson(jsonWriter_, payload);
    Framework::CDetectorEvent event = events_.CreateEvent("plateRecognized", best.time);
    event.SetValue("Json", text.c_str());
    event.Commit();
  }

  // Borrowed, like targetLists_: the detector never frees either, so both must outlive it.
  ILogger* logger_;
  Framework::CDetectorEventFactory events_;
  Analytics::ITargetEnumeratorFactory* targetLists_;
  Mode mode_;
  std::unique_ptr<Json::StreamWriter> jsonWriter_;
  std::string countries_[5];
  std::string cropAreas_;
  std::string calibrationArea_;
  // Negative means no timeout: no early report, and the archive detector uses each reading of the
  // track.
  int32_t forceReportTimeoutMs_ = -1;
  int plateFrames_ = 4;
  int refuseFrame_ = -1;
  int refuseFrom_ = -1;  // refuses every taken frame from this one on
  bool frameEvents_ = false;
  bool finishTrack_ = false;
  int buildMilliseconds_ = 0;
  std::string buildReads_;
  std::thread build_;
  std::mutex buildMutex_;
  std::condition_variable buildWake_;
  // Guarded by buildMutex_.
  bool stopBuild_ = false;
  // Atomic because the build thread writes it and Receive reads it without taking the mutex.
  std::atomic<bool> built_{false};
  bool announced_ = false;
  // Frames that passed the parking, build and darkness filters. Track number and position both
  // follow from it, so changing it moves the script.
  int taken_ = 0;
  uint64_t lastTime_ = 0;
  std::vector<Reading> readings_;
  bool reported_ = false;
};

class FakeModule : public Analytics::IModule {
 public:
  FakeModule(ILogger* logger, Analytics::ITargetEnumeratorFactory* targetLists)
      : logger_(logger), targetLists_(targetLists) {}

  const void* QueryContract(const char* contractName) const override {
    return const_cast<FakeModule*>(this)->QueryContract(contractName);
  }
  void* QueryContract(const char* contractName) override {
    return FindView<IContract, PLUGIN::IPluginModule, Analytics::IModule>(this, contractName);
  }

  // Only the three known type names are accepted; anything else is logged and gives null. The
  // caller owns the detector and ends it through Destroy.
  Analytics::IDetector* CreateDetector(const char* type, Analytics::IDetectorEventSink* sink, IContract*) override {
    if (type == nullptr || sink == nullptr) {
      Log(logger_, LogLevelError, "invalid arguments");
      return nullptr;
    }
    const std::string name(type);
    Mode mode;
    if (name == "LprDetector_Zorvan") {
      mode = Mode::Live;
    } else if (name == "LprDetector_ZorvanParking") {
      mode = Mode::Parking;
    } else if (name == "LprDetector_ZorvanArchive") {
      mode = Mode::Archive;
    } else {
      Log(logger_, LogLevelError, "Detector '" + name + "' is not supported");
      return nullptr;
    }
    return new FakeDetector(sink, logger_, targetLists_, mode);
  }

 private:
  ILogger* logger_;
  Analytics::ITargetEnumeratorFactory* targetLists_;
};

// Set by InitializeModule and cleared by FinalizeModule; null means there is no module at present.
FakeModule* g_module = nullptr;

}  // namespace FakePlugin

FAKE_EXPORT int32_t InitializeModule(ZKT8::IHostServices* services, const char* pluginDirectory) {
  using namespace FakePlugin;
  if (services == nullptr || pluginDirectory == nullptr) {
    return InvalidArgument;
  }
  auto* logger = GetServiceAs<ILogger>(services);
  if (logger == nullptr) {
    return InvalidArgument;
  }
  auto* targetLists = GetServiceAs<Analytics::ITargetEnumeratorFactory>(services);
  if (targetLists == nullptr) {
    Log(logger, LogLevelError, "Could not obtain ITargetEnumeratorFactory from service provider");
    return InvalidArgument;
  }
  // Checked after the arguments and services, so a repeated call with a bad argument gets
  // InvalidArgument rather than AlreadyInitialized.
  if (g_module != nullptr) {
    return AlreadyInitialized;
  }
  g_module = new FakeModule(logger, targetLists);
  // Plug-ins may write to standard output; the host keeps its event stream clean of it.
  std::printf("fake plug-in: module created\n");
  // Pushes the line out now instead of leaving it in the buffer, where it could appear much later
  // among other output.
  std::fflush(stdout);
  Log(logger, LogLevelProgress, std::string("fake module created in ") + pluginDirectory);
  return Ok;
}

// Gives null before initialization and after finalization; the module stays owned by the plug-in.
FAKE_EXPORT ZKT8::PLUGIN::IPluginModule* GetModule() { return FakePlugin::g_module; }

FAKE_EXPORT void FinalizeModule() {
  delete FakePlugin::g_module;
  // Resetting the pointer lets InitializeModule succeed again and makes a second FinalizeModule
  // harmless, as deleting null does nothing.
  FakePlugin::g_module = nullptr;
}
