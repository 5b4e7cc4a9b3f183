#pragma once
// The root of every host interface: contract query by name text.

#include <cstring>

#include "zkt8/sdk_conventions.h"

namespace ZKT8 {

struct IContract {
  // Forwards to the non-const overload.
  virtual const void* QueryContract(const char* contractName) const = 0;
  // The object's view for the named contract, or null for a null text or a contract it does not offer.
  virtual void* QueryContract(const char* contractName) = 0;
  virtual ~IContract() = default;
};

// True when the text names Contract exactly (whole text, case-sensitive).
template <class Contract>
bool IsContractName(const char* contractName) {
  return contractName != nullptr && std::strcmp(contractName, ContractNameOf<Contract>()) == 0;
}

// Asks an object for one of its views.
template <class Contract>
Contract* QueryContractAs(IContract* object) {
  return object == nullptr ? nullptr : static_cast<Contract*>(object->QueryContract(ContractNameOf<Contract>()));
}

template <class Contract>
const Contract* QueryContractAs(const IContract* object) {
  return object == nullptr ? nullptr : static_cast<const Contract*>(object->QueryContract(ContractNameOf<Contract>()));
}

}  // namespace ZKT8
