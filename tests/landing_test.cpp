// The hand-over between a copy and a thread that follows it: the follower sees every byte that
// lands, in order, and a follower that waits is woken by the next write and by the end.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "copy/landing.hpp"

namespace adauga {
namespace {

using namespace std::chrono_literals;

// Takes every byte, as a file with room does.
class Taker : public ByteSink {
 public:
  Transfer write(const char*, std::size_t size, const Stop*) override { return {.bytes = size}; }
};

TEST(Landing, TheFollowerSeesEveryByteInOrderAndTheEnd) {
  Taker file;
  Landing landing(file);
  constexpr std::size_t writes = 20000;
  auto seen = std::async(std::launch::async, [&] {
    std::vector<std::uintmax_t> counts;
    std::uintmax_t shown = 0;
    for (;;) {
      const std::uintmax_t landed = landing.wait_beyond(shown);
      if (landed == shown) return counts;
      counts.push_back(landed);
      shown = landed;
    }
  });
  const char block[3] = {'a', 'b', 'c'};
  std::uintmax_t written = 0;
  for (std::size_t i = 0; i < writes; ++i)
    written += landing.write(block, 1 + i % 3, nullptr).bytes;
  landing.end();
  ASSERT_EQ(seen.wait_for(60s), std::future_status::ready) << "the follower was never told";
  const std::vector<std::uintmax_t> counts = seen.get();
  ASSERT_FALSE(counts.empty());
  EXPECT_EQ(counts.back(), written);
  for (std::size_t i = 1; i < counts.size(); ++i) EXPECT_LT(counts[i - 1], counts[i]);
}

// The follower is already asleep when the write, or the end, comes.
class WaitingFollower : public ::testing::TestWithParam<bool> {};

TEST_P(WaitingFollower, IsWoken) {
  const bool by_the_end = GetParam();
  Taker file;
  Landing landing(file);
  auto woken = std::async(std::launch::async, [&] { return landing.wait_beyond(0); });
  std::this_thread::sleep_for(50ms);
  if (by_the_end) {
    landing.end();
  } else {
    landing.write("x", 1, nullptr);
  }
  const bool ready = woken.wait_for(60s) == std::future_status::ready;
  // Whatever happened, the follower must not outlive the test.
  landing.write("y", 1, nullptr);
  landing.end();
  ASSERT_TRUE(ready) << "a waiting follower slept through the " << (by_the_end ? "end" : "write");
  EXPECT_EQ(woken.get(), by_the_end ? 0u : 1u);
}

INSTANTIATE_TEST_SUITE_P(ByWhat, WaitingFollower, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& param) {
                           return param.param ? "the_end" : "a_write";
                         });

}  // namespace
}  // namespace adauga
