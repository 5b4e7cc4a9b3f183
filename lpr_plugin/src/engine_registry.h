#pragma once

#include <atomic>
#include <cstdint>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include <boost/thread/shared_mutex.hpp>

#include "api/detector.h"
#include "api/enums.h"
#include "api/inference_engine.h"
#include "detector_config.h"

namespace LprZorvan {

// Every engine build holds it exclusively; GPU engines hold it shared while they process a frame.
boost::shared_mutex& EngineBuildLock();

// What a build has to say of its engine cache, handed to the first detector that takes the engine.
class CacheWarning {
 public:
  CacheWarning& operator=(std::string text) {
    text_ = std::move(text);
    return *this;
  }
  // The warning the first time, empty after that (and when there is none).
  std::string Take();

 private:
  std::string text_;
  std::atomic<bool> taken_{false};
};

// The plate networks for the configured countries, built and started by the constructor.
class InferenceEngineWrapper {
 public:
  explicit InferenceEngineWrapper(const EngineBuildSettings& settings);
  // A started plate recogniser on this engine; crop areas scaled to the frame size as regions.
  std::shared_ptr<ZorvanNumbers::IDetector> CreatePlateDetector(const DetectorConfig& config,
                                                                ZorvanNumbers::RecognizerType type) const;
  const std::shared_ptr<ZorvanNumbers::IInferenceEngine>& Engine() const { return engine_; }
  std::string TakeCacheWarning() { return cacheWarning_.Take(); }

 private:
  std::shared_ptr<ZorvanNumbers::IInferenceEngine> engine_;
  CacheWarning cacheWarning_;
};

// The vehicle attribute networks, built and started by the constructor.
class VehicleRecognizerInferenceEngineWrapper {
 public:
  explicit VehicleRecognizerInferenceEngineWrapper(const EngineBuildSettings& settings);
  const std::shared_ptr<ZorvanNumbers::IInferenceEngine>& Engine() const { return engine_; }
  std::string TakeCacheWarning() { return cacheWarning_.Take(); }

 private:
  std::shared_ptr<ZorvanNumbers::IInferenceEngine> engine_;
  CacheWarning cacheWarning_;
};

// A build in progress or done. Releasing the last handle of a running build waits for it.
template <class Wrapper>
struct EngineHandle {
  std::shared_ptr<Wrapper> engine;
  std::future<std::shared_ptr<Wrapper>> build;
};

// The key under which GPU engines are shared: device, GPU index, thread count, countries, cache root.
std::string MakeEngineKey(const EngineBuildSettings& settings);

// Builds a wrapper under the build lock; the body of every build task.
template <class Wrapper>
std::shared_ptr<Wrapper> BuildEngineTask(EngineBuildSettings settings) {
  std::unique_lock<boost::shared_mutex> lock(EngineBuildLock());
  return std::make_shared<Wrapper>(settings);
}

// Hands out engine builds; GPU detectors with equal keys share one.
template <class Wrapper>
class EngineRegistry {
 public:
  using Handle = EngineHandle<Wrapper>;

  std::shared_ptr<Handle> Acquire(const DetectorConfig& config) {
    std::lock_guard<std::mutex> lock(mutex_);
    const EngineBuildSettings settings = config.BuildSettings();
    if (settings.device == DeviceKind::CPU) return StartBuild(settings);
    const std::string key = MakeEngineKey(settings);
    std::shared_ptr<Handle> found;
    for (auto entry = entries_.begin(); entry != entries_.end();) {
      std::shared_ptr<Handle> handle = entry->second.lock();
      if (!handle) {
        entry = entries_.erase(entry);
        continue;
      }
      if (entry->first == key) found = handle;
      ++entry;
    }
    if (found) return found;
    std::shared_ptr<Handle> handle = StartBuild(settings);
    entries_[key] = handle;
    return handle;
  }

  // The engine once built, null while the build runs; rethrows a failed build's exception.
  std::shared_ptr<Wrapper> TryGetEngine(const std::shared_ptr<Handle>& handle) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!handle->engine) {
      if (handle->build.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return nullptr;
      std::future<std::shared_ptr<Wrapper>> build = std::move(handle->build);
      handle->engine = build.get();
    }
    // Shares ownership with the handle: the holder keeps the handle alive.
    return std::shared_ptr<Wrapper>(handle, handle->engine.get());
  }

  std::size_t EntryCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_.size();
  }

 private:
  static std::shared_ptr<Handle> StartBuild(const EngineBuildSettings& settings) {
    auto handle = std::make_shared<Handle>();
    handle->build = std::async(std::launch::async, &BuildEngineTask<Wrapper>, settings);
    return handle;
  }

  std::map<std::string, std::weak_ptr<Handle>> entries_;
  mutable std::mutex mutex_;
};

}  // namespace LprZorvan
