#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <utility>

namespace ZorvanNumbers {

// A bounded blocking queue that can be stopped. Producers wait while it is full, consumers while it is
// empty; once stopped, every operation is refused and the waiting ones return.
template <typename T>
class ConsumerProducerQueue {
 public:
  explicit ConsumerProducerQueue(int capacity) : capacity_(capacity) {}

  ConsumerProducerQueue(const ConsumerProducerQueue&) = delete;
  ConsumerProducerQueue& operator=(const ConsumerProducerQueue&) = delete;

  // Appends the element, waiting while the queue is full. False (element dropped) once stopped.
  bool push(T item) {
    std::unique_lock<std::mutex> lock(mutex_);
    condition_.wait(lock, [this] { return stopped_ || static_cast<int>(items_.size()) < capacity_; });
    if (stopped_) return false;
    items_.push_back(std::move(item));
    lock.unlock();
    condition_.notify_all();
    return true;
  }

  // Takes the oldest element, waiting while the queue is empty. False once stopped.
  bool pop(T& item) {
    std::unique_lock<std::mutex> lock(mutex_);
    condition_.wait(lock, [this] { return stopped_ || !items_.empty(); });
    if (stopped_) return false;
    item = std::move(items_.front());
    items_.pop_front();
    lock.unlock();
    condition_.notify_all();
    return true;
  }

  // Refuses all further work, drops the queued elements and wakes every waiter.
  void stop() {
    std::deque<T> dropped;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopped_ = true;
      dropped.swap(items_);
    }
    condition_.notify_all();
  }

  int size() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(items_.size());
  }

  int capacity() const { return capacity_; }

 private:
  std::condition_variable condition_;
  mutable std::mutex mutex_;
  std::deque<T> items_;
  const int capacity_;
  bool stopped_ = false;
};

}  // namespace ZorvanNumbers
