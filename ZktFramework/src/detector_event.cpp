/*
 * Passes typed values to a host event's argument adjuster and closes the event with one Commit or
 * Discard. Each setter takes the adjuster from AdjusterForSetting, runs the host's answer through
 * Refused and logs a refusal, after which later setters do nothing. Commit and Cancel share the
 * host event pointer as the open mark: whichever runs first clears it, so the destructor's Cancel
 * does nothing on an event that is closed or moved from.
 */
#include "ZktFramework/detector_event.h"

#include <utility>

#include "framework_log.h"

namespace ZKT8 {
namespace Framework {

namespace {
// %1% is the name and %2% the value: a refused int 3 for "Count" ends in "Count=3". A bool prints
// as 1 or 0, a null string as nothing.
const char* const kCannotSetValue = "CDetectorEvent: Cannot set value %1%=%2%";
}  // namespace

CDetectorEvent::CDetectorEvent(Analytics::IDetectorEvent* hostEvent, ILogger* logger, const std::string& group,
                               Callback onCommit, Callback onCancel)
    : hostEvent_(hostEvent), logger_(logger), onCommit_(std::move(onCommit)), onCancel_(std::move(onCancel)) {
  if (hostEvent_ != nullptr) {
    // A refused group already marks the event failed, so IsValid can be false straight after
    // construction.
    SetValue("DetectorsGroup", group.c_str());
  }
}

// Clearing the source's host event closes it, so its destructor neither discards the event nor
// runs a callback; failed_ travels along, so a move doesn't make a failed event valid.
CDetectorEvent::CDetectorEvent(CDetectorEvent&& other) noexcept
    : hostEvent_(std::exchange(other.hostEvent_, nullptr)),
      adjuster_(std::exchange(other.adjuster_, nullptr)),
      failed_(other.failed_),
      logger_(other.logger_),
      onCommit_(std::move(other.onCommit_)),
      onCancel_(std::move(other.onCancel_)) {}

CDetectorEvent& CDetectorEvent::operator=(CDetectorEvent&& other) noexcept {
  if (this != &other) {
    hostEvent_ = std::exchange(other.hostEvent_, nullptr);
    adjuster_ = std::exchange(other.adjuster_, nullptr);
    failed_ = other.failed_;
    logger_ = other.logger_;
    onCommit_ = std::move(other.onCommit_);
    onCancel_ = std::move(other.onCancel_);
  }
  return *this;
}

CDetectorEvent::~CDetectorEvent() { Cancel(); }

bool CDetectorEvent::IsValid() const { return hostEvent_ != nullptr && !failed_; }

Analytics::IEventArgsAdjuster* CDetectorEvent::GetArgsAdjuster() {
  if (hostEvent_ == nullptr) {
    return nullptr;
  }
  if (adjuster_ == nullptr) {
    // Only a non-null adjuster is kept; after a null answer the next call asks the host, and logs,
    // again.
    adjuster_ = hostEvent_->GetArgsAdjuster();
    if (adjuster_ == nullptr) {
      detail::LogEventMessage(logger_, "CDetectorEvent: Cannot get event args adjuster");
    }
  }
  return adjuster_;
}

Analytics::IEventArgsAdjuster* CDetectorEvent::AdjusterForSetting() {
  if (hostEvent_ == nullptr || failed_) {
    return nullptr;
  }
  return GetArgsAdjuster();
}

// Any result but Ok counts as a refusal. Later accepted values don't clear failed_; only assigning
// another event replaces it.
bool CDetectorEvent::Refused(int32_t result) {
  if (result == Ok) {
    return false;
  }
  failed_ = true;
  return true;
}

void CDetectorEvent::SetValue(const char* name, const char* value) {
  if (Analytics::IEventArgsAdjuster* adjuster = AdjusterForSetting()) {
    if (Refused(adjuster->SetValue(name, value))) {
      detail::LogEventMessage(logger_, kCannotSetValue, name, value);
    }
  }
}

void CDetectorEvent::SetValue(const char* name, double value) {
  if (Analytics::IEventArgsAdjuster* adjuster = AdjusterForSetting()) {
    if (Refused(adjuster->SetValue(name, value))) {
      detail::LogEventMessage(logger_, kCannotSetValue, name, value);
    }
  }
}

void CDetectorEvent::SetValue(const char* name, int32_t value) {
  if (Analytics::IEventArgsAdjuster* adjuster = AdjusterForSetting()) {
    if (Refused(adjuster->SetValue(name, value))) {
      detail::LogEventMessage(logger_, kCannotSetValue, name, value);
    }
  }
}

void CDetectorEvent::SetValue(const char* name, bool value) {
  if (Analytics::IEventArgsAdjuster* adjuster = AdjusterForSetting()) {
    if (Refused(adjuster->SetValue(name, value))) {
      detail::LogEventMessage(logger_, kCannotSetValue, name, value);
    }
  }
}

void CDetectorEvent::SetRectangles(const char* name, IRectangleEnumerator* rectangles) {
  if (Analytics::IEventArgsAdjuster* adjuster = AdjusterForSetting()) {
    if (Refused(adjuster->SetRectangles(name, rectangles))) {
      detail::LogEventMessage(logger_, "CDetectorEvent: Cannot set rectangle array '%1%'", name);
    }
  }
}

void CDetectorEvent::SetMask(const char* name, IContract* mask) {
  if (Analytics::IEventArgsAdjuster* adjuster = AdjusterForSetting()) {
    if (Refused(adjuster->SetMask(name, mask))) {
      detail::LogEventMessage(logger_, "CDetectorEvent: Cannot set mask '%1%'", name);
    }
  }
}

void CDetectorEvent::SetPolylines(const char* name, IPolylineEnumerator* polylines) {
  if (Analytics::IEventArgsAdjuster* adjuster = AdjusterForSetting()) {
    if (Refused(adjuster->SetPolylines(name, polylines))) {
      detail::LogEventMessage(logger_, "CDetectorEvent: Cannot set polyline array '%1%'", name);
    }
  }
}

void CDetectorEvent::SetMultimediaBuffer(const char* name, MultimediaBufferPtr& buffer) {
  if (Analytics::IEventArgsAdjuster* adjuster = AdjusterForSetting()) {
    // The handle must let go before the call, or the buffer would be released by its deleter as
    // well as by the host. Without an adjuster (closed or failed event) this is not reached and
    // the caller still owns the buffer.
    MFF::IMediaFrame* handedOver = buffer.release();
    if (Refused(adjuster->SetMultimediaBuffer(name, handedOver))) {
      detail::LogEventMessage(logger_, "CDetectorEvent: Cannot set multimedia buffer '%1%'", name);
    }
  }
}

void CDetectorEvent::SetValue(uint64_t value) {
  if (Analytics::IEventArgsAdjuster* adjuster = AdjusterForSetting()) {
    if (Refused(adjuster->SetUInt64Value(value))) {
      detail::LogEventMessage(logger_, "CDetectorEvent: Cannot set value %1%", value);
    }
  }
}

bool CDetectorEvent::Commit() {
  if (hostEvent_ == nullptr) {
    return false;
  }
  // The outcome is fixed before anything is called. With three values set and one refused, failed_
  // is true, so the host event is discarded and the result is false.
  const bool committed = !failed_;
  // Cleared before the host and the callback run, so a Commit or Cancel made from inside them
  // finds the event closed and returns.
  Analytics::IDetectorEvent* hostEvent = std::exchange(hostEvent_, nullptr);
  adjuster_ = nullptr;
  if (committed) {
    hostEvent->Commit();
  } else {
    hostEvent->Discard();
  }
  if (committed && onCommit_) {
    onCommit_();
  }
  return committed;
}

// A failed event that was not passed to Commit also ends here, from the destructor at the latest,
// and then does run the cancel callback, unlike a failed Commit.
void CDetectorEvent::Cancel() {
  if (hostEvent_ == nullptr) {
    return;
  }
  Analytics::IDetectorEvent* hostEvent = std::exchange(hostEvent_, nullptr);
  adjuster_ = nullptr;
  hostEvent->Discard();
  if (onCancel_) {
    onCancel_();
  }
}

}  // namespace Framework
}  // namespace ZKT8
