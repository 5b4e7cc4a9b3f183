#pragma once
// QueryContract for test doubles: the first listed interface whose contract name matches.

#include "zkt8/contract.h"

namespace Zkt8Test {

template <class... Interfaces, class Object>
void* FindView(Object* object, const char* contractName) {
  void* view = nullptr;
  ((view == nullptr && ZKT8::IsContractName<Interfaces>(contractName) ? (view = static_cast<Interfaces*>(object), 0)
                                                                      : 0),
   ...);
  return view;
}

}  // namespace Zkt8Test
