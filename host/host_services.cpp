/*
 * Answers the plug-in's lookups by contract name: QueryContract gives views of this object itself,
 * GetService the separate services it borrows.
 */
#include "host_services.h"

#include "contract_views.h"

namespace ZorvanHost {

HostServices::HostServices(ZKT8::ILogger* logger, ZKT8::Analytics::ITargetEnumeratorFactory* targetListFactory)
    : logger_(logger), targetListFactory_(targetListFactory) {}

const void* HostServices::QueryContract(const char* contractName) const {
  return const_cast<HostServices*>(this)->QueryContract(contractName);
}

void* HostServices::QueryContract(const char* contractName) {
  return FindView<ZKT8::IContract, ZKT8::IHostServices>(this, contractName);
}

void* HostServices::GetService(const char* contractName) {
  // A service that is null goes out as it is, so the caller gets the same answer as for an unknown
  // name.
  if (ZKT8::IsContractName<ZKT8::ILogger>(contractName)) {
    return logger_;
  }
  if (ZKT8::IsContractName<ZKT8::Analytics::ITargetEnumeratorFactory>(contractName)) {
    return targetListFactory_;
  }
  return nullptr;
}

}  // namespace ZorvanHost
