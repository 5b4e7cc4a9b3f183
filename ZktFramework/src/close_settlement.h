#pragma once
// Callbacks for an event whose outcome must always be settled: the commit action runs on commit, the cancel
// action on cancel, and the cancel action also when the event closes without either (the host created no
// event, or a failed event was discarded), once the last copy of the callbacks is destroyed.

#include <functional>
#include <memory>
#include <utility>

namespace ZKT8 {
namespace Framework {
namespace detail {

class CloseSettlement {
 public:
  CloseSettlement(std::function<void()> onCommit, std::function<void()> onCancel)
      : onCommit_(std::move(onCommit)), onCancel_(std::move(onCancel)) {}
  CloseSettlement(const CloseSettlement&) = delete;
  CloseSettlement& operator=(const CloseSettlement&) = delete;
  ~CloseSettlement() { Cancel(); }

  void Commit() {
    if (!settled_) {
      settled_ = true;
      onCommit_();
    }
  }
  void Cancel() {
    if (!settled_) {
      settled_ = true;
      onCancel_();
    }
  }

 private:
  std::function<void()> onCommit_;
  std::function<void()> onCancel_;
  bool settled_ = false;
};

struct SettledCallbacks {
  std::function<void()> onCommit;
  std::function<void()> onCancel;
};

inline SettledCallbacks MakeSettledCallbacks(std::function<void()> onCommit, std::function<void()> onCancel) {
  auto settlement = std::make_shared<CloseSettlement>(std::move(onCommit), std::move(onCancel));
  return {[settlement] { settlement->Commit(); }, [settlement] { settlement->Cancel(); }};
}

}  // namespace detail
}  // namespace Framework
}  // namespace ZKT8
