/*
 * Collects what a detector reports about a frame and turns it into JSON. The factory makes a list
 * for a time, AddTarget adds targets to it, and the setters store their values as JSON at once, so
 * that Describe only has to assemble them. A list owns its targets, and they go with it at
 * Release.
 */
#include "target_list.h"

#include "contract_views.h"

namespace ZorvanHost {

Json::Value Target::Describe() const {
  Json::Value target(Json::objectValue);
  target["id"] = Json::UInt(id_);
  target["state"] = state_;
  // Null until SetRectangle is called.
  target["rect"] = rectangle_;
  target["properties"] = properties_;
  return target;
}

const void* Target::QueryContract(const char* contractName) const {
  return const_cast<Target*>(this)->QueryContract(contractName);
}

void* Target::QueryContract(const char* contractName) {
  if (ZKT8::IsContractName<ZKT8::IContract>(contractName)) {
    // Naming the path through ITarget settles which base the IContract pointer comes from.
    return static_cast<ZKT8::IContract*>(static_cast<ZKT8::Analytics::ITarget*>(this));
  }
  return FindView<ZKT8::Analytics::ITarget, ZKT8::ISyncAdjuster>(this, contractName);
}

int32_t Target::SetState(int32_t state) {
  state_ = state;
  return ZKT8::Ok;
}

int32_t Target::SetRectangle(double x, double y, double width, double height) {
  // Starts a new array, so a second call replaces the rectangle instead of adding to it.
  rectangle_ = Json::Value(Json::arrayValue);
  for (double value : {x, y, width, height}) {
    rectangle_.append(value);
  }
  return ZKT8::Ok;
}

// The SetValue overloads all end here. A name used again takes the new value, even one of another
// type.
int32_t Target::SetProperty(const char* name, Json::Value value) {
  if (name == nullptr) {
    return ZKT8::InvalidArgument;
  }
  properties_[name] = std::move(value);
  return ZKT8::Ok;
}

int32_t Target::SetValue(const char* name, const char* value) {
  // Checked before the text is made into a Json::Value, which cannot be built from a null pointer.
  if (value == nullptr) {
    return ZKT8::InvalidArgument;
  }
  return SetProperty(name, value);
}

int32_t Target::SetValue(const char* name, double value) { return SetProperty(name, value); }

int32_t Target::SetValue(const char* name, int32_t value) { return SetProperty(name, value); }

// The overload decides the JSON type: 1 is written as 1 when passed as int32_t, but true when
// passed as bool.
int32_t Target::SetValue(const char* name, bool value) { return SetProperty(name, value); }

Json::Value TargetList::Describe() const {
  Json::Value list(Json::objectValue);
  list["time"] = Json::UInt64(timestamp_);
  Json::Value& targets = list["targets"] = Json::Value(Json::arrayValue);
  for (const auto& target : targets_) {
    targets.append(target->Describe());
  }
  return list;
}

const void* TargetList::QueryContract(const char* contractName) const {
  return const_cast<TargetList*>(this)->QueryContract(contractName);
}

void* TargetList::QueryContract(const char* contractName) {
  return FindView<ZKT8::IContract, ZKT8::MFF::IMediaFrame, ZKT8::Analytics::ITargetEnumerator>(this, contractName);
}

// Works only for a list made with new; the private destructor keeps others from being declared on
// the stack.
void TargetList::Release() { delete this; }

ZKT8::Analytics::ITarget* TargetList::AddTarget(uint32_t id) {
  // The vector holds pointers, so its growth doesn't move the targets already handed out. An id
  // added twice gives two targets.
  targets_.push_back(std::make_unique<Target>(id));
  return targets_.back().get();
}

const void* TargetListFactory::QueryContract(const char* contractName) const {
  return const_cast<TargetListFactory*>(this)->QueryContract(contractName);
}

void* TargetListFactory::QueryContract(const char* contractName) {
  return FindView<ZKT8::IContract, ZKT8::Analytics::ITargetEnumeratorFactory>(this, contractName);
}

ZKT8::Analytics::ITargetEnumerator* TargetListFactory::CreateTargetEnumerator(uint64_t timestamp) {
  // The caller takes over the list and must see that it is released.
  return new TargetList(timestamp);
}

}  // namespace ZorvanHost
