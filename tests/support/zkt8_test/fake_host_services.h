/*
 * Offer files a service under its contract name as an untyped pointer, and GetService looks that
 * name up later, so a test must offer a service before the code under test asks for it.
 */
#pragma once
// The host's service provider, offering whatever a test gives it.

#include <map>
#include <string>

#include "zkt8/logger.h"
#include "zkt8_test/contract_views.h"

namespace Zkt8Test {

class FakeHostServices : public ZKT8::IHostServices {
 public:
  template <class Contract>
  void Offer(Contract* service) {
    // The stored address is that of the Contract object, so it may only be read back as Contract*.
    // A second offer of the same contract replaces the first.
    services_[ZKT8::ContractNameOf<Contract>()] = static_cast<void*>(service);
  }
  // Names of the services asked for, in order.
  const std::vector<std::string>& Requests() const { return requests_; }

  const void* QueryContract(const char* contractName) const override {
    return const_cast<FakeHostServices*>(this)->QueryContract(contractName);
  }
  void* QueryContract(const char* contractName) override {
    return FindView<ZKT8::IContract, ZKT8::IHostServices>(this, contractName);
  }
  void* GetService(const char* contractName) override {
    // Noted before the lookup, so requests that end in null are listed too.
    requests_.push_back(contractName != nullptr ? contractName : "");
    auto found = contractName != nullptr ? services_.find(contractName) : services_.end();
    return found == services_.end() ? nullptr : found->second;
  }

 private:
  std::map<std::string, void*> services_;
  std::vector<std::string> requests_;
};

}  // namespace Zkt8Test
