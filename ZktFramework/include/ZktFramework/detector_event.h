#pragma once
// One host event under construction: typed values go to the host's argument adjuster; any refusal marks the
// event failed, and a failed event is discarded instead of committed.

#include <cstdint>
#include <functional>
#include <string>

#include "ZktFramework/release_handle.h"
#include "zkt8/events.h"
#include "zkt8/logger.h"

namespace ZKT8 {
namespace Framework {

class CDetectorEvent {
 public:
  using Callback = std::function<void()>;

  // A null host event gives an event that is closed from the start. With a host event the value
  // "DetectorsGroup" is set to the group at once.
  CDetectorEvent(Analytics::IDetectorEvent* hostEvent, ILogger* logger, const std::string& group, Callback onCommit,
                 Callback onCancel);
  CDetectorEvent(CDetectorEvent&& other) noexcept;
  // Assign only into an event that is committed, cancelled or empty: an open target is not discarded.
  CDetectorEvent& operator=(CDetectorEvent&& other) noexcept;
  CDetectorEvent(const CDetectorEvent&) = delete;
  CDetectorEvent& operator=(const CDetectorEvent&) = delete;
  // Cancels an event still open.
  ~CDetectorEvent();

  // A host event is held and nothing was refused.
  bool IsValid() const;

  void SetValue(const char* name, const char* value);
  void SetValue(const char* name, double value);
  void SetValue(const char* name, int32_t value);
  void SetValue(const char* name, bool value);
  void SetRectangles(const char* name, IRectangleEnumerator* rectangles);
  void SetMask(const char* name, IContract* mask);
  void SetPolylines(const char* name, IPolylineEnumerator* polylines);
  // Once the adjuster is obtained the buffer goes to the host (the handle is emptied), whatever it answers.
  void SetMultimediaBuffer(const char* name, MultimediaBufferPtr& buffer);
  void SetValue(uint64_t value);

  // The host event's adjuster, fetched once and kept; null (with a message) when the host gives none, and null
  // once the event is closed.
  Analytics::IEventArgsAdjuster* GetArgsAdjuster();

  // Commits a clean event (then runs the commit callback) or discards a failed one (no callback).
  // True only when committed.
  bool Commit();
  // Discards an open event and runs the cancel callback.
  void Cancel();

 private:
  // The adjuster when a value may be set now, otherwise null.
  Analytics::IEventArgsAdjuster* AdjusterForSetting();
  // Records the host's answer; a refusal marks the event failed. True when refused.
  bool Refused(int32_t result);

  Analytics::IDetectorEvent* hostEvent_;
  Analytics::IEventArgsAdjuster* adjuster_ = nullptr;
  bool failed_ = false;
  ILogger* logger_;
  Callback onCommit_;
  Callback onCancel_;
};

}  // namespace Framework
}  // namespace ZKT8
