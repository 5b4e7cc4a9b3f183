#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace ZorvanNumbers {

// A fixed team of threads kept for the life of its owner: run() hands one job to every member at once,
// each with its own index (the caller is member 0), and returns when all of them have finished it. Saves
// starting threads, and their first touches of memory, for every image.
class WorkerTeam {
 public:
  // Up to `helpers` threads besides the caller; fewer when the system gives no more.
  explicit WorkerTeam(std::size_t helpers);
  ~WorkerTeam();
  WorkerTeam(const WorkerTeam&) = delete;
  WorkerTeam& operator=(const WorkerTeam&) = delete;

  // Members, the caller included.
  std::size_t size() const { return threads_.size() + 1; }

  // job(member) for every member in [0, size()), member 0 on the calling thread. The first exception a
  // member threw is thrown again once all have finished. One run at a time.
  void run(const std::function<void(std::size_t)>& job);

 private:
  void serve(std::size_t member);

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable finished_;
  const std::function<void(std::size_t)>* job_ = nullptr;
  std::uint64_t round_ = 0;
  std::size_t busy_ = 0;
  bool stopping_ = false;
  std::exception_ptr error_;
  std::vector<std::thread> threads_;
};

}  // namespace ZorvanNumbers
