#pragma once

#include "api/export.h"

namespace ZorvanNumbers {

// A loaded set of networks, shared by every recogniser built from it. Comes out of its builder not
// started; the last std::shared_ptr destroys it, which stops it as well.
class PLATECORE_API IInferenceEngine {
 public:
  IInferenceEngine(const IInferenceEngine& other);
  IInferenceEngine& operator=(const IInferenceEngine& other);  // copies nothing

  // Starts background processing where the engine has any (the GPU batch pipeline).
  virtual void start() = 0;
  // Stops and joins that processing.
  virtual void stop() = 0;
  virtual ~IInferenceEngine();

 protected:
  IInferenceEngine();
};

}  // namespace ZorvanNumbers
