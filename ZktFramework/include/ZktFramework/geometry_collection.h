#pragma once
// Geometry elements kept by id text and offered through a host enumerator interface, in ascending byte order
// of the ids.

#include <map>
#include <optional>
#include <string>

#include "zkt8/contract.h"

namespace ZKT8 {
namespace CollectionUtils {

template <class EnumeratorInterface, class Element, class ElementInterface>
class GeometryCollection : public EnumeratorInterface {
 public:
  using Elements = std::map<std::string, Element>;

  // The owner inserts, replaces and erases elements by id here. A pointer handed out by GetCurrent stays valid
  // until its element is erased.
  Elements& GetElements() { return elements_; }
  const Elements& GetElements() const { return elements_; }

  const void* QueryContract(const char* contractName) const override {
    return const_cast<GeometryCollection*>(this)->QueryContract(contractName);
  }
  void* QueryContract(const char* contractName) override {
    if (IsContractName<IContract>(contractName)) {
      return static_cast<IContract*>(this);
    }
    if (IsContractName<EnumeratorInterface>(contractName)) {
      return static_cast<EnumeratorInterface*>(this);
    }
    return nullptr;
  }

  // Moves onto the element after the current one (the first one after Reset); false at the end, where the
  // current element stays. The cursor follows the id, so changes to the elements never invalidate it.
  bool MoveNext() override {
    auto next = current_ ? elements_.upper_bound(*current_) : elements_.begin();
    if (next == elements_.end()) {
      return false;
    }
    current_ = next->first;
    return true;
  }

  // The element the last successful MoveNext moved onto; null before the first one or once it was erased.
  ElementInterface* GetCurrent() override {
    if (!current_) {
      return nullptr;
    }
    auto found = elements_.find(*current_);
    return found == elements_.end() ? nullptr : static_cast<ElementInterface*>(&found->second);
  }

  // Before the first element.
  void Reset() override { current_.reset(); }

 private:
  Elements elements_;
  std::optional<std::string> current_;
};

}  // namespace CollectionUtils
}  // namespace ZKT8
