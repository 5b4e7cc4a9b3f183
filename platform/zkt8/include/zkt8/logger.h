#pragma once
// The host's logger and its service provider.

#include <cstdint>

#include "zkt8/contract.h"

namespace ZKT8 {

// A line of level L goes out only when GetLogLevel() is at most L. Callable from several threads.
struct ILogger : IContract {
  virtual uint32_t GetLogLevel() const = 0;
  virtual int32_t Log(uint32_t level, const char* file, int32_t line, const char* function, const char* message) = 0;
  virtual int32_t LogMessage(uint32_t level, const char* message) = 0;
};

// The host's service provider handed to the plug-in at start-up.
struct IHostServices : IContract {
  // The service's view for the contract name, or null when the host offers none.
  virtual void* GetService(const char* contractName) = 0;
};

template <class Contract>
Contract* GetServiceAs(IHostServices* services) {
  return services == nullptr ? nullptr : static_cast<Contract*>(services->GetService(ContractNameOf<Contract>()));
}

}  // namespace ZKT8
