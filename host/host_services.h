#pragma once
// The service provider handed to the plug-in at start-up: the host's logger and its target-list factory.

#include "zkt8/logger.h"
#include "zkt8/targets.h"

namespace ZorvanHost {

class HostServices : public ZKT8::IHostServices {
 public:
  // Borrows both services; either may be null (the host then offers none).
  HostServices(ZKT8::ILogger* logger, ZKT8::Analytics::ITargetEnumeratorFactory* targetListFactory);

  const void* QueryContract(const char* contractName) const override;
  void* QueryContract(const char* contractName) override;
  void* GetService(const char* contractName) override;

 private:
  ZKT8::ILogger* logger_;
  ZKT8::Analytics::ITargetEnumeratorFactory* targetListFactory_;
};

}  // namespace ZorvanHost
