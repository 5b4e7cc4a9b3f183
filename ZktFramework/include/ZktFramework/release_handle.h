#pragma once
// Owning handles of host objects that are given back with Release.

#include <memory>

#include "zkt8/media_frame.h"
#include "zkt8/targets.h"

namespace ZKT8 {
namespace Framework {

struct ReleaseDeleter {
  template <class HostObject>
  void operator()(HostObject* object) const {
    if (object != nullptr) {
      object->Release();
    }
  }
};

using MultimediaBufferPtr = std::unique_ptr<MFF::IMediaFrame, ReleaseDeleter>;
using TargetEnumeratorPtr = std::unique_ptr<Analytics::ITargetEnumerator, ReleaseDeleter>;

}  // namespace Framework
}  // namespace ZKT8
