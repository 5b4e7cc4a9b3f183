/*
 * Checks a team of threads in which each member runs the same job once per run. run() passes every
 * member its index, 0 being the calling thread, and returns or throws only when all members are
 * done, which is why the jobs can capture locals by reference. One team serves many runs, also
 * after a job has thrown.
 */
#include "plates/worker_team.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace ZorvanNumbers;

TEST(WorkerTeam, EveryMemberRunsEachJobOnceAndRunReturnsWhenAllAreDone) {
  WorkerTeam team(3);
  ASSERT_EQ(team.size(), 4u);
  for (int round = 0; round < 50; ++round) {
    std::mutex mutex;
    // A multiset keeps repeats, so a member that ran the job twice would show.
    std::multiset<std::size_t> members;
    std::set<std::thread::id> threads;
    std::atomic<int> finished{0};
    team.run([&](std::size_t member) {
      {
        std::lock_guard<std::mutex> lock(mutex);
        members.insert(member);
        threads.insert(std::this_thread::get_id());
      }
      ++finished;
    });
    ASSERT_EQ(finished.load(), 4);
    EXPECT_EQ(members, (std::multiset<std::size_t>{0, 1, 2, 3}));
    EXPECT_EQ(threads.size(), 4u);
  }
}

TEST(WorkerTeam, CallerIsMemberZeroAndATeamWithoutHelpersRunsOnItAlone) {
  WorkerTeam team(0);
  ASSERT_EQ(team.size(), 1u);
  const std::thread::id caller = std::this_thread::get_id();
  std::vector<std::size_t> members;
  team.run([&](std::size_t member) {
    EXPECT_EQ(std::this_thread::get_id(), caller);
    members.push_back(member);
  });
  EXPECT_EQ(members, std::vector<std::size_t>{0});
}

TEST(WorkerTeam, AMembersExceptionIsThrownAfterAllFinishedAndTheTeamGoesOn) {
  WorkerTeam team(2);
  for (std::size_t thrower : {0u, 2u}) {
    std::atomic<int> finished{0};
    EXPECT_THROW(team.run([&](std::size_t member) {
      if (member == thrower) throw std::runtime_error("member failed");
      ++finished;
    }),
                 std::runtime_error);
    // The thrower leaves before the increment, so 2 of 3 members must have finished by the time
    // run() throws.
    EXPECT_EQ(finished.load(), 2);
  }
  std::atomic<int> finished{0};
  team.run([&](std::size_t) { ++finished; });
  EXPECT_EQ(finished.load(), 3);
}
