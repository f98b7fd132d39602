// The block copy between stand-in files, where block boundaries and failures can be placed
// exactly.

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "copy/blank_copy.hpp"
#include "test_text.hpp"

namespace adauga {
namespace {

using namespace std::string_literals;
using testing::every_byte;
using testing::random_text;
using testing::without_blanks;

// Hands out its text in pieces of at most `piece` bytes; then fails with `error`, if it is set.
class MemorySource : public ByteSource {
 public:
  explicit MemorySource(std::string text, std::size_t piece = SIZE_MAX, SystemError error = 0)
      : text_(std::move(text)), piece_(piece), error_(error) {}

  Transfer read(char* data, std::size_t size, const Stop*) override {
    if (at_ == text_.size() && error_ != 0) return {.error = error_};
    const std::size_t given = std::min({size, piece_, text_.size() - at_});
    text_.copy(data, given, at_);
    at_ += given;
    return {.bytes = given};
  }

  std::size_t taken() const { return at_; }

 private:
  std::string text_;
  std::size_t piece_;
  SystemError error_;
  std::size_t at_ = 0;
};

// Takes `room` bytes and fails as a full disk does, landing what fits of the write that fails.
class MemorySink : public ByteSink {
 public:
  explicit MemorySink(std::size_t room = SIZE_MAX) : room_(room) {}

  Transfer write(const char* data, std::size_t size, const Stop*) override {
    writes.push_back(size);
    starts.push_back(reinterpret_cast<std::uintptr_t>(data));
    const std::size_t fits = std::min(size, room_ - taken.size());
    taken.append(data, fits);
    return {.bytes = fits, .error = fits < size ? SystemError{ENOSPC} : 0};
  }

  std::string taken;
  std::vector<std::size_t> writes;
  std::vector<std::uintptr_t> starts;  // where in memory each write began

 private:
  std::size_t room_;
};

struct CopyResult {
  CopyOutcome outcome;
  std::string written;
};

CopyResult copy(ByteSource& source, MemorySink& sink, std::size_t block_size, std::size_t slots,
                std::uintmax_t limit = no_limit, std::optional<std::uintmax_t> position = 0) {
  TransitBuffer ch(block_size, slots);
  Stop stop;
  const CopyOutcome outcome = copy_nonblank(source, sink, ch, stop, limit, position);
  EXPECT_EQ(outcome.bytes_written, sink.taken.size());
  return {outcome, sink.taken};
}

std::string copied(const std::string& text, std::size_t block_size, std::size_t slots,
                   std::uintmax_t limit = no_limit, std::size_t piece = SIZE_MAX) {
  MemorySource source(text, piece);
  MemorySink sink;
  const CopyResult result = copy(source, sink, block_size, slots, limit);
  EXPECT_TRUE(result.outcome.complete());
  return result.written;
}

struct CopyCase {
  const char* name;
  std::string source;
  std::string expected;
};

void PrintTo(const CopyCase& c, std::ostream* os) {
  *os << c.name;
}

// Every case runs on the calling thread (one slot) and on two (four slots).
constexpr std::size_t slot_counts[] = {1, 4};

std::string slots_name(std::size_t slots) {
  return slots == 1 ? "one_thread" : "two_threads";
}

class CopyTest : public ::testing::TestWithParam<std::tuple<CopyCase, std::size_t>> {};

// In blocks of every kind of size, and from a source that hands out less than a block at a
// time, as a pipe does.
TEST_P(CopyTest, KeepsEveryNonBlankByteInOrder) {
  const auto& [c, slots] = GetParam();
  for (const std::size_t block_size : {1u, 2u, 7u, 64u, 4096u}) {
    EXPECT_EQ(copied(c.source, block_size, slots), c.expected) << "block size " << block_size;
    EXPECT_EQ(copied(c.source, block_size, slots, no_limit, 3), c.expected)
        << "pieces of 3, block size " << block_size;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sources, CopyTest,
    ::testing::Combine(
        ::testing::Values(CopyCase{"letters", "ab c\n\td", "abcd"}, CopyCase{"empty", "", ""},
                          CopyCase{"only_blanks", " \t\n\v\f\r \r\n", ""},
                          CopyCase{"nul_and_ctrl_z", "\0 \x1a\r\n\0"s, "\0\x1a\0"s},
                          CopyCase{"no_break_space", "\xa0 \xa0", "\xa0\xa0"},
                          CopyCase{"every_byte_value", every_byte(),
                                   every_byte().substr(0, 9) + every_byte().substr(14, 32 - 14) +
                                       every_byte().substr(33)}),
        ::testing::ValuesIn(slot_counts)),
    [](const ::testing::TestParamInfo<CopyTest::ParamType>& param) {
      return std::string(std::get<0>(param.param).name) + "_" +
             slots_name(std::get<1>(param.param));
    });

class Copy : public ::testing::TestWithParam<std::size_t> {
 protected:
  const std::size_t slots = GetParam();
};

INSTANTIATE_TEST_SUITE_P(Slots, Copy, ::testing::ValuesIn(slot_counts),
                         [](const ::testing::TestParamInfo<std::size_t>& param) {
                           return slots_name(param.param);
                         });

TEST_P(Copy, LongRandomTextMatchesAByteAtATimeFilter) {
  const std::string text = random_text(1 << 20);
  const std::string expected = without_blanks(text);
  for (const std::size_t block_size :
       {std::size_t{13}, std::size_t{4096}, TransitBuffer::largest_block}) {
    EXPECT_TRUE(copied(text, block_size, slots) == expected)
        << "block size " << block_size << ", " << slots << " slots";
  }
}

TEST_P(Copy, ReadsNoMoreThanTheLimit) {
  EXPECT_EQ(copied("a b c d e", 3, slots, 5), "abc");
  EXPECT_EQ(copied("a b c d e", 4096, slots, 0), "");
  EXPECT_EQ(copied("a b", 4096, slots, 100), "ab");
}

// The destination fills up part of the way through the fifth block: the copy stops there, with
// exactly what landed counted, and reads no further than the slots in flight.
TEST_P(Copy, StopsAtAFailedWriteAfterSeveralBlocksAndCountsWhatLanded) {
  constexpr std::size_t block = TransitBuffer::write_unit;
  const std::string text(64 * block, 'x');
  constexpr std::size_t room = 4 * block + 1000;
  MemorySource source(text);
  MemorySink sink(room);
  const CopyResult result = copy(source, sink, block, slots);
  EXPECT_EQ(result.outcome.write_error, SystemError{ENOSPC});
  EXPECT_EQ(result.outcome.read_error, 0u);
  EXPECT_FALSE(result.outcome.complete());
  EXPECT_EQ(result.outcome.bytes_written, room);
  EXPECT_EQ(result.written, text.substr(0, room));
  EXPECT_EQ(sink.writes.size(), 5u) << "no write after the one that failed";
  EXPECT_LE(source.taken(), (5 + slots) * block) << slots << " slots";
}

// Every write but the last ends on a write-unit boundary of the destination, counted from where
// the first byte lands, and every write starts at the place in a page where it lands.
void expect_cut_at_units(const MemorySink& sink, std::uintmax_t position, const std::string& what) {
  ASSERT_GT(sink.writes.size(), 3u) << what;
  std::uintmax_t at = position;
  for (std::size_t i = 0; i < sink.writes.size(); ++i) {
    EXPECT_EQ(sink.starts[i] % TransitBuffer::page, at % TransitBuffer::page)
        << "write " << i << ", " << what;
    at += sink.writes[i];
    if (i + 1 < sink.writes.size()) {
      EXPECT_EQ(at % TransitBuffer::write_unit, 0u) << "write " << i << ", " << what;
    }
  }
}

TEST_P(Copy, WritesEndOnUnitBoundariesAndStartAtTheirPlaceInAPage) {
  const std::string text = random_text(600000);
  constexpr std::uintmax_t position = 1234;
  for (const std::size_t block_size : {std::size_t{10000}, TransitBuffer::cached_block}) {
    MemorySource source(text, 50000);
    MemorySink sink;
    const CopyResult result = copy(source, sink, block_size, slots, no_limit, position);
    ASSERT_TRUE(result.outcome.complete());
    EXPECT_TRUE(result.written == without_blanks(text));
    expect_cut_at_units(
        sink, position,
        "block size " + std::to_string(block_size) + ", " + std::to_string(slots) + " slots");
  }
}

// What an append wrote holds no blank, and goes on as it is: blanks put in on purpose stay, and
// the writes are cut as for any copy into a file.
TEST_P(Copy, AsIsMovesEveryByteUnchanged) {
  const std::string text = random_text(600000);
  constexpr std::uintmax_t position = 1234;
  MemorySource source(text, 50000);
  MemorySink sink;
  TransitBuffer ch(TransitBuffer::cached_block, slots);
  Stop stop;
  const CopyOutcome outcome = copy_as_is(source, sink, ch, stop, no_limit, position);
  ASSERT_TRUE(outcome.complete());
  EXPECT_EQ(outcome.bytes_written, text.size());
  EXPECT_TRUE(sink.taken == text) << slots << " slots";
  expect_cut_at_units(sink, position, std::to_string(slots) + " slots");
}

// From a pipe, whose writer may pause for a long time, what came is written at once.
TEST_P(Copy, WithoutAPagePositionWritesEachPieceAsItComes) {
  const std::string text(10 * 777, 'x');
  MemorySource source(text, 777);
  MemorySink sink;
  const CopyResult result = copy(source, sink, 4096, slots, no_limit, std::nullopt);
  ASSERT_TRUE(result.outcome.complete());
  EXPECT_EQ(result.written, text);
  EXPECT_EQ(sink.writes, std::vector<std::size_t>(10, 777));
}

TEST_P(Copy, ReportsAReadErrorWithItsReasonAfterKeepingWhatWasRead) {
  MemorySource source("x y", 2, EIO);
  MemorySink sink;
  const CopyResult result = copy(source, sink, 2, slots);
  EXPECT_EQ(result.outcome.read_error, SystemError{EIO});
  EXPECT_EQ(result.outcome.write_error, 0u);
  EXPECT_EQ(result.written, "xy");
}

// Gives its text, then waits, as an idle pipe does, until the copy's stop is requested.
class IdleSource : public ByteSource {
 public:
  Transfer read(char* data, std::size_t size, const Stop* stop) override {
    if (!given_) {
      given_ = true;
      data[0] = 'a';
      return {.bytes = std::min<std::size_t>(size, 1)};
    }
    waiting = true;
    while (!stop->requested()) std::this_thread::yield();
    return {.stopped = true};
  }

  std::atomic<bool> waiting{false};

 private:
  bool given_ = false;
};

TEST_P(Copy, AStopRequestEndsAWaitForInput) {
  IdleSource source;
  MemorySink sink;
  TransitBuffer ch(4096, slots);
  Stop stop;
  std::thread stopper([&] {
    while (!source.waiting && slots > 1) std::this_thread::yield();
    stop.request();
  });
  const CopyOutcome outcome = copy_nonblank(source, sink, ch, stop);
  stopper.join();
  EXPECT_TRUE(outcome.stopped);
  EXPECT_FALSE(outcome.complete());
}

class ThrowingSource : public ByteSource {
 public:
  Transfer read(char*, std::size_t, const Stop*) override { throw std::runtime_error("boom"); }
};

TEST_P(Copy, WhatAStageThrowsComesBackInTheOutcome) {
  ThrowingSource source;
  MemorySink sink;
  const CopyResult result = copy(source, sink, 64, slots);
  ASSERT_TRUE(result.outcome.failure);
  EXPECT_THROW(std::rethrow_exception(result.outcome.failure), std::runtime_error);
  EXPECT_FALSE(result.outcome.complete());
}

}  // namespace
}  // namespace adauga
