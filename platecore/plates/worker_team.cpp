/*
 * Hands one job at a time to a fixed set of threads. run() publishes the job, sets the busy count
 * and advances the round number under the mutex, then does member 0's share itself. Each thread in
 * serve() runs the job unlocked and counts itself out, and the last one wakes run().
 */
#include "plates/worker_team.h"

#include <system_error>

namespace ZorvanNumbers {

WorkerTeam::WorkerTeam(std::size_t helpers) {
  threads_.reserve(helpers);
  try {
    for (std::size_t member = 1; member <= helpers; ++member) threads_.emplace_back(&WorkerTeam::serve, this, member);
  } catch (const std::system_error&) {
    // No more threads to be had: the team is those started.
  }
}

WorkerTeam::~WorkerTeam() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

void WorkerTeam::run(const std::function<void(std::size_t)>& job) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    job_ = &job;
    busy_ = threads_.size();
    error_ = nullptr;
    ++round_;
  }
  wake_.notify_all();
  std::exception_ptr own;
  try {
    job(0);
  } catch (...) {
    own = std::current_exception();
  }
  std::unique_lock<std::mutex> lock(mutex_);
  // Waits even if job(0) threw, because the other members still use the caller's job by reference.
  finished_.wait(lock, [this] { return busy_ == 0; });
  job_ = nullptr;
  if (own) std::rethrow_exception(own);
  if (error_) std::rethrow_exception(error_);
}

void WorkerTeam::serve(std::size_t member) {
  // Starting at 0 lets a thread that first takes the lock after run() began still join that round.
  std::uint64_t seen = 0;
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return stopping_ || round_ != seen; });
    if (stopping_) return;
    seen = round_;
    const std::function<void(std::size_t)>& job = *job_;
    lock.unlock();
    std::exception_ptr error;
    try {
      job(member);
    } catch (...) {
      error = std::current_exception();
    }
    lock.lock();
    if (error && !error_) error_ = error;
    if (--busy_ == 0) finished_.notify_one();
  }
}

}  // namespace ZorvanNumbers
