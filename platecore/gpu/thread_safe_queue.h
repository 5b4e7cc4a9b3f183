#pragma once

// A bounded first-in first-out queue shared by producer threads and one consumer thread. Every
// operation takes the queue's own mutex and no other lock.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <utility>

namespace ZorvanNumbers {

template <typename T>
class ThreadSafeQueue {
 public:
  explicit ThreadSafeQueue(std::size_t capacity) : capacity_(capacity) {}

  // Appends a copy, waiting (in slices of 100 ms) for as long as the queue is full.
  void push(const T& item) {
    bool appended = false;
    while (!appended) {
      {
        std::unique_lock<std::mutex> lock(mutex_);
        notFull_.wait_for(lock, std::chrono::milliseconds(100), [this] { return items_.size() < capacity_; });
        if (items_.size() < capacity_) {
          items_.push_back(item);
          appended = true;
        }
      }
      notEmpty_.notify_one();
    }
  }

  // Appends a copy when there is room within `timeoutMs` (no wait when it is 0 or less).
  bool tryPush(const T& item, int timeoutMs) {
    bool appended = false;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      if (timeoutMs > 0) {
        notFull_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return items_.size() < capacity_; });
      }
      if (items_.size() < capacity_) {
        items_.push_back(item);
        appended = true;
      }
    }
    notEmpty_.notify_one();
    return appended;
  }

  // Takes the front item when one comes within `timeoutMs` (no wait when it is 0 or less).
  bool pop(T& out, int timeoutMs) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (timeoutMs > 0) {
      notEmpty_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return !items_.empty(); });
    }
    if (items_.empty()) return false;
    out = std::move(items_.front());
    items_.pop_front();
    notFull_.notify_one();
    return true;
  }

  // Removes every item for which `drop` is true, keeping the others in order; answers how many went.
  // The removed items are destroyed after the lock is released.
  template <typename Drop>
  std::size_t removeIf(Drop drop) {
    std::deque<T> removed;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      std::deque<T> kept;
      for (T& item : items_) (drop(item) ? removed : kept).push_back(std::move(item));
      items_.swap(kept);
    }
    if (!removed.empty()) notFull_.notify_all();
    return removed.size();
  }

 private:
  const std::size_t capacity_;
  std::deque<T> items_;
  std::mutex mutex_;
  std::condition_variable notEmpty_;
  std::condition_variable notFull_;
};

}  // namespace ZorvanNumbers
