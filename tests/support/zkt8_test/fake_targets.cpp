/*
 * The factory makes timestamped lists, a list makes targets, and a target records what is set on
 * it. Factory and lists own their children through unique_ptr, so the raw pointers they hand out
 * stay valid while the vectors grow. Releasing a list only counts, which lets a test inspect it
 * until the factory is destroyed. The factory's mutex covers creating and listing the lists, not
 * their contents.
 */
#include "zkt8_test/fake_targets.h"

#include <sstream>

#include "zkt8_test/contract_views.h"

namespace Zkt8Test {

namespace {
// Uses the stream's default format, so a double keeps six significant digits: 0.123456789 is
// stored as 0.123457.
template <class Value>
std::string DecimalText(const Value& value) {
  std::ostringstream text;
  text << value;
  return text.str();
}
std::string TextOf(const char* text) { return text != nullptr ? text : ""; }
}  // namespace

std::string FakeTarget::Property(const std::string& name) const {
  // An absent property and one set to empty text answer alike here; Properties tells them apart.
  auto found = properties_.find(name);
  return found == properties_.end() ? "" : found->second;
}

const void* FakeTarget::QueryContract(const char* contractName) const {
  return const_cast<FakeTarget*>(this)->QueryContract(contractName);
}

void* FakeTarget::QueryContract(const char* contractName) {
  // Answered by hand so that the path through ITarget settles which base stands for the target;
  // FindView handles the other two names.
  if (ZKT8::IsContractName<ZKT8::IContract>(contractName)) {
    return static_cast<ZKT8::IContract*>(static_cast<ZKT8::Analytics::ITarget*>(this));
  }
  return FindView<ZKT8::Analytics::ITarget, ZKT8::ISyncAdjuster>(this, contractName);
}

int32_t FakeTarget::SetState(int32_t state) {
  state_ = state;
  return ZKT8::Ok;
}

int32_t FakeTarget::SetRectangle(double x, double y, double width, double height) {
  rectangle_ = ZKT8::RectangleData{x, y, width, height};
  return ZKT8::Ok;
}

int32_t FakeTarget::SetValue(const char* name, const char* value) {
  // The overloads share one map, so a later value replaces an earlier one of the same name,
  // whatever its type. A null name is filed under empty text.
  properties_[TextOf(name)] = TextOf(value);
  return ZKT8::Ok;
}
int32_t FakeTarget::SetValue(const char* name, double value) {
  properties_[TextOf(name)] = DecimalText(value);
  return ZKT8::Ok;
}
int32_t FakeTarget::SetValue(const char* name, int32_t value) {
  properties_[TextOf(name)] = DecimalText(value);
  return ZKT8::Ok;
}
int32_t FakeTarget::SetValue(const char* name, bool value) {
  // The same text as the integers 1 and 0 leave, so a test can't tell the two types apart.
  properties_[TextOf(name)] = value ? "1" : "0";
  return ZKT8::Ok;
}

const void* FakeTargetEnumerator::QueryContract(const char* contractName) const {
  return const_cast<FakeTargetEnumerator*>(this)->QueryContract(contractName);
}

void* FakeTargetEnumerator::QueryContract(const char* contractName) {
  return FindView<ZKT8::IContract, ZKT8::MFF::IMediaFrame, ZKT8::Analytics::ITargetEnumerator>(this, contractName);
}

ZKT8::Analytics::ITarget* FakeTargetEnumerator::AddTarget(uint32_t id) {
  // A refusal adds nothing to Targets. Otherwise ids are not compared, so adding one id twice
  // makes two targets.
  if (refusesTargets_) {
    return nullptr;
  }
  targets_.push_back(std::make_unique<FakeTarget>(id));
  return targets_.back().get();
}

std::vector<FakeTargetEnumerator*> FakeTargetEnumeratorFactory::Enumerators() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<FakeTargetEnumerator*> enumerators;
  for (const auto& enumerator : enumerators_) {
    enumerators.push_back(enumerator.get());
  }
  return enumerators;
}

FakeTargetEnumerator* FakeTargetEnumeratorFactory::LastEnumerator() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return enumerators_.empty() ? nullptr : enumerators_.back().get();
}

const void* FakeTargetEnumeratorFactory::QueryContract(const char* contractName) const {
  return const_cast<FakeTargetEnumeratorFactory*>(this)->QueryContract(contractName);
}

void* FakeTargetEnumeratorFactory::QueryContract(const char* contractName) {
  return FindView<ZKT8::IContract, ZKT8::Analytics::ITargetEnumeratorFactory>(this, contractName);
}

ZKT8::Analytics::ITargetEnumerator* FakeTargetEnumeratorFactory::CreateTargetEnumerator(uint64_t timestamp) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!createsLists_) {
    return nullptr;
  }
  enumerators_.push_back(std::make_unique<FakeTargetEnumerator>(timestamp));
  // The setting is copied into the list when it is made, so changing it on the factory later
  // doesn't affect existing lists.
  enumerators_.back()->SetRefusesTargets(listsRefuseTargets_);
  return enumerators_.back().get();
}

}  // namespace Zkt8Test
