#pragma once
// The host's target lists: a list per frame of the tracked objects a detector reports, each target with its
// state, rectangle (relative to the frame) and named properties.

#include <json/value.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "zkt8/sync_adjuster.h"
#include "zkt8/targets.h"

namespace ZorvanHost {

class Target : public ZKT8::Analytics::ITarget, public ZKT8::ISyncAdjuster {
 public:
  explicit Target(uint32_t id) : id_(id) {}

  uint32_t Id() const { return id_; }
  // {"id", "state", "rect": [x, y, width, height], "properties": {name: value}}
  Json::Value Describe() const;

  const void* QueryContract(const char* contractName) const override;
  void* QueryContract(const char* contractName) override;
  int32_t SetState(int32_t state) override;
  int32_t SetRectangle(double x, double y, double width, double height) override;
  int32_t SetValue(const char* name, const char* value) override;
  int32_t SetValue(const char* name, double value) override;
  int32_t SetValue(const char* name, int32_t value) override;
  int32_t SetValue(const char* name, bool value) override;

 private:
  int32_t SetProperty(const char* name, Json::Value value);

  uint32_t id_;
  Json::Value state_;  // null until set
  Json::Value rectangle_;
  Json::Value properties_{Json::objectValue};
};

// A list is a media frame: the detector hands it to an event, which gives it back with Release once written,
// or releases it itself. Release deletes it.
class TargetList : public ZKT8::Analytics::ITargetEnumerator {
 public:
  explicit TargetList(uint64_t timestamp) : timestamp_(timestamp) {}

  // {"time", "targets": [...]} in the order the targets were added.
  Json::Value Describe() const;

  const void* QueryContract(const char* contractName) const override;
  void* QueryContract(const char* contractName) override;
  uint64_t GetTimestamp() const override { return timestamp_; }
  void Release() override;
  ZKT8::Analytics::ITarget* AddTarget(uint32_t id) override;

 private:
  ~TargetList() override = default;

  uint64_t timestamp_;
  std::vector<std::unique_ptr<Target>> targets_;
};

class TargetListFactory : public ZKT8::Analytics::ITargetEnumeratorFactory {
 public:
  const void* QueryContract(const char* contractName) const override;
  void* QueryContract(const char* contractName) override;
  ZKT8::Analytics::ITargetEnumerator* CreateTargetEnumerator(uint64_t timestamp) override;
};

}  // namespace ZorvanHost
