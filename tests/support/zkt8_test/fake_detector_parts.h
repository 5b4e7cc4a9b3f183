#pragma once
// Small host and plug-in objects for tests: the host's advisor, and a stand-in detector identity.

#include <cstdint>
#include <vector>

#include "zkt8/detector.h"
#include "zkt8_test/contract_views.h"

namespace Zkt8Test {

class FakeDetectorAdvisor : public ZKT8::Analytics::IDetectorAdvisor {
 public:
  explicit FakeDetectorAdvisor(uint32_t capabilities = ZKT8::Analytics::AdvisorCapabilityPreferredFormat)
      : capabilities_(capabilities) {}

  // Copies of the requests received, in order.
  const std::vector<ZKT8::Analytics::BufferFormatRequest>& Requests() const { return requests_; }

  const void* QueryContract(const char* contractName) const override {
    return const_cast<FakeDetectorAdvisor*>(this)->QueryContract(contractName);
  }
  void* QueryContract(const char* contractName) override {
    return FindView<ZKT8::IContract, ZKT8::Analytics::IDetectorAdvisor>(this, contractName);
  }
  uint32_t GetCapabilities() const override { return capabilities_; }
  int32_t SetPreferredFormat(const ZKT8::Analytics::BufferFormatRequest* request) override {
    if (request == nullptr) {
      return ZKT8::InvalidArgument;
    }
    requests_.push_back(*request);
    return ZKT8::Ok;
  }

 private:
  uint32_t capabilities_;
  std::vector<ZKT8::Analytics::BufferFormatRequest> requests_;
};

// A detector that only has an identity (for the event framework, which passes it to the sink).
class FakeDetector : public ZKT8::Analytics::IDetector {
 public:
  int DestroyCount() const { return destroyCount_; }

  const void* QueryContract(const char* contractName) const override {
    return const_cast<FakeDetector*>(this)->QueryContract(contractName);
  }
  void* QueryContract(const char* contractName) override {
    return FindView<ZKT8::IContract, ZKT8::IDestroyable, ZKT8::Analytics::IDetector>(this, contractName);
  }
  void Destroy() override { ++destroyCount_; }

 private:
  int destroyCount_ = 0;
};

}  // namespace Zkt8Test
