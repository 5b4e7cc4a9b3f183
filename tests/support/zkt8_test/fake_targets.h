#pragma once
// The host's target lists: a factory that keeps every list it made, lists that count their releases, and
// targets that keep their state, rectangle and properties.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "zkt8/sync_adjuster.h"
#include "zkt8/targets.h"

namespace Zkt8Test {

class FakeTarget : public ZKT8::Analytics::ITarget, public ZKT8::ISyncAdjuster {
 public:
  explicit FakeTarget(uint32_t id) : id_(id) {}

  uint32_t Id() const { return id_; }
  int32_t State() const { return state_; }
  const ZKT8::RectangleData& Rectangle() const { return rectangle_; }
  // Text properties; other property types are kept as their decimal text.
  const std::map<std::string, std::string>& Properties() const { return properties_; }
  std::string Property(const std::string& name) const;

  const void* QueryContract(const char* contractName) const override;
  void* QueryContract(const char* contractName) override;
  int32_t SetState(int32_t state) override;
  int32_t SetRectangle(double x, double y, double width, double height) override;
  int32_t SetValue(const char* name, const char* value) override;
  int32_t SetValue(const char* name, double value) override;
  int32_t SetValue(const char* name, int32_t value) override;
  int32_t SetValue(const char* name, bool value) override;

 private:
  uint32_t id_;
  int32_t state_ = -1;
  ZKT8::RectangleData rectangle_{0.0, 0.0, 0.0, 0.0};
  std::map<std::string, std::string> properties_;
};

class FakeTargetEnumerator : public ZKT8::Analytics::ITargetEnumerator {
 public:
  explicit FakeTargetEnumerator(uint64_t timestamp) : timestamp_(timestamp) {}

  // AddTarget answers null from now on.
  void SetRefusesTargets(bool refuses) { refusesTargets_ = refuses; }
  int ReleaseCount() const { return releaseCount_; }
  const std::vector<std::unique_ptr<FakeTarget>>& Targets() const { return targets_; }

  const void* QueryContract(const char* contractName) const override;
  void* QueryContract(const char* contractName) override;
  uint64_t GetTimestamp() const override { return timestamp_; }
  // Counted only: the factory keeps the list for inspection.
  void Release() override { ++releaseCount_; }
  ZKT8::Analytics::ITarget* AddTarget(uint32_t id) override;

 private:
  uint64_t timestamp_;
  bool refusesTargets_ = false;
  int releaseCount_ = 0;
  std::vector<std::unique_ptr<FakeTarget>> targets_;
};

class FakeTargetEnumeratorFactory : public ZKT8::Analytics::ITargetEnumeratorFactory {
 public:
  // When false, CreateTargetEnumerator answers null.
  void SetCreatesLists(bool createsLists) { createsLists_ = createsLists; }
  // Lists made from now on refuse targets.
  void SetListsRefuseTargets(bool refuse) { listsRefuseTargets_ = refuse; }

  std::vector<FakeTargetEnumerator*> Enumerators() const;
  FakeTargetEnumerator* LastEnumerator() const;

  const void* QueryContract(const char* contractName) const override;
  void* QueryContract(const char* contractName) override;
  ZKT8::Analytics::ITargetEnumerator* CreateTargetEnumerator(uint64_t timestamp) override;

 private:
  mutable std::mutex mutex_;
  bool createsLists_ = true;
  bool listsRefuseTargets_ = false;
  std::vector<std::unique_ptr<FakeTargetEnumerator>> enumerators_;
};

}  // namespace Zkt8Test
