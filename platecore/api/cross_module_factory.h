#pragma once

// The cross-module detector factory: an entry point with C linkage and four interfaces whose
// operations pass only integers, floats, byte and UTF-16 arrays, pointers and one-pointer owning
// handles, for clients built with another compiler or run time. Every object the library hands out
// here is freed inside the library through `destroy`; clients hold them in CrossModulePtr.

#include "api/export.h"

#include <cstdint>

namespace ZorvanNumbers {

// Base of every object created by the factory; `destroy` frees it inside the library.
class ICrossModuleDeletedObject {
 public:
  virtual ~ICrossModuleDeletedObject() = default;
  virtual void destroy() { delete this; }
};

// Owns one object and releases it with `destroy`. Moves, never copies.
template <class T>
class CrossModulePtr {
 public:
  CrossModulePtr() = default;
  explicit CrossModulePtr(T* object) : object_(object) {}
  CrossModulePtr(const CrossModulePtr&) = delete;
  CrossModulePtr& operator=(const CrossModulePtr&) = delete;
  CrossModulePtr(CrossModulePtr&& other) noexcept : object_(other.object_) { other.object_ = nullptr; }
  CrossModulePtr& operator=(CrossModulePtr&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  ~CrossModulePtr() { reset(); }

  // Stores `object`, then destroys the object held before.
  void reset(T* object = nullptr) {
    T* old = object_;
    object_ = object;
    if (old != nullptr) old->destroy();
  }
  T* release() {
    T* object = object_;
    object_ = nullptr;
    return object;
  }
  T* get() const { return object_; }
  T* operator->() const { return object_; }
  T& operator*() const { return *object_; }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  T* object_ = nullptr;
};

// One answer: the index of the best class, make or model and one score per index.
class IDetectionResult : public ICrossModuleDeletedObject {
 public:
  virtual std::int32_t getCode() const = 0;
  // 0 outside the scores.
  virtual float getItem(std::int32_t index) const = 0;
};

struct DetectorTrackInfo {
  std::int32_t trackId;
  std::int32_t countryIndex;  // row of the factory's country codes
  std::int32_t itemCount;
};

struct DetectorPlateItem {
  std::uint64_t frameLabel;
  float quality;
  float reliability;
  std::int32_t corners[8];  // x0, y0 .. x3, y3; zeros when the reading has not four corners
  char16_t text[16];        // the track's text in UTF-16, zero-padded (no terminator at 16 units)
};

struct VehicleDetectionResults {
  CrossModulePtr<IDetectionResult> vehicleClass;
  CrossModulePtr<IDetectionResult> brand;
  CrossModulePtr<IDetectionResult> model;
};

// Plates and vehicles in grey frames of a fixed size. One thread at a time.
class IZorvanDetector : public ICrossModuleDeletedObject {
 public:
  // The text gathered since the last call; valid until the next call or the detector's release.
  virtual const char* getLastError() = 0;
  // Copies `width` bytes of each of `height` rows, `rowStride` bytes apart; always true.
  virtual bool setImage(const std::uint8_t* pixels, std::uint64_t frameLabel) = 0;
  // Class, make and model of the vehicle carrying the plate with these corners (x0, y0 .. x3, y3) in
  // the last image; empty handles when nothing was found.
  virtual VehicleDetectionResults detect(const std::int32_t* corners) = 0;
  // Reads plates in the last image and keeps the open tracks; false when a text does not fit.
  virtual bool recognize() = 0;
  virtual std::int32_t getResultCount() const = 0;
  // Zeros for an index outside the results.
  virtual DetectorTrackInfo getResult(std::int32_t track) const = 0;
  virtual DetectorPlateItem getResultItem(std::int32_t track, std::int32_t item) const = 0;
};

class IDetectorFactory : public ICrossModuleDeletedObject {
 public:
  // The text gathered since the last call; valid until the next call or the factory's release.
  virtual const char* getLastError() = 0;
  // A detector for images of this stride and size reading the plates of the given countries (rows of
  // getCountryCodes, each 0 to 49). Networks come from ZORVAN_NETWORKS ("./" when unset). A country
  // index outside the table gives an empty handle and an error text.
  virtual CrossModulePtr<IZorvanDetector> createDetector(std::int32_t rowStride, std::int32_t width,
                                                         std::int32_t height, bool multithreaded, bool reservedFlag,
                                                         std::int32_t maxCandidates, std::int32_t countryCount,
                                                         const std::int32_t* countryIndices) = 0;
  // Null-terminated arrays of zero-terminated names, by index; valid until the factory's release.
  virtual const char* const* getVehicleClassNames() const = 0;
  virtual const char* const* getBrandNames() const = 0;
  virtual const char* const* getModelNames() const = 0;
  virtual const char* const* getCountryCodes() const = 0;
};

}  // namespace ZorvanNumbers

// Puts a new factory into `factory`, releasing the one it held.
extern "C" PLATECORE_API void CreateZorvanDetectorFactory(
    ZorvanNumbers::CrossModulePtr<ZorvanNumbers::IDetectorFactory>& factory);
