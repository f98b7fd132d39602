// The block copy on in-memory streams, where block boundaries and failures can be placed exactly.

#include <gtest/gtest.h>

#include <cerrno>
#include <ios>
#include <random>
#include <sstream>
#include <string>
#include <system_error>

#include "blank_copy.hpp"

namespace adauga {
namespace {

using namespace std::string_literals;

std::string every_byte() {
  std::string bytes;
  for (int value = 0; value < 256; ++value) bytes.push_back(static_cast<char>(value));
  return bytes;
}

std::string copied(const std::string& source_text, std::size_t block_size,
                   std::uintmax_t limit = no_limit) {
  std::stringbuf source(source_text, std::ios::in);
  std::stringbuf destination(std::ios::out);
  TransitBuffer ch(block_size);
  const CopyOutcome outcome = copy_nonblank(source, destination, ch, limit);
  EXPECT_TRUE(outcome.complete());
  EXPECT_EQ(outcome.bytes_written, destination.str().size());
  return destination.str();
}

struct CopyCase {
  const char* name;
  std::string source;
  std::string expected;
};

void PrintTo(const CopyCase& c, std::ostream* os) {
  *os << c.name;
}

class CopyTest : public ::testing::TestWithParam<CopyCase> {};

TEST_P(CopyTest, KeepsEveryNonBlankByteInOrder) {
  for (const std::size_t block_size : {1u, 2u, 7u, 64u, 4096u}) {
    EXPECT_EQ(copied(GetParam().source, block_size), GetParam().expected)
        << "block size " << block_size;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sources, CopyTest,
    ::testing::Values(CopyCase{"letters", "ab c\n\td", "abcd"}, CopyCase{"empty", "", ""},
                      CopyCase{"only_blanks", " \t\n\v\f\r \r\n", ""},
                      CopyCase{"nul_and_ctrl_z", "\0 \x1a\r\n\0"s, "\0\x1a\0"s},
                      CopyCase{"no_break_space", "\xa0 \xa0", "\xa0\xa0"},
                      CopyCase{"every_byte_value", every_byte(),
                               every_byte().substr(0, 9) + every_byte().substr(14, 32 - 14) +
                                   every_byte().substr(33)}),
    [](const ::testing::TestParamInfo<CopyCase>& param) { return std::string(param.param.name); });

TEST(Copy, LongRandomTextMatchesAByteAtATimeFilter) {
  std::mt19937 random(20261220);
  std::string text(1 << 20, '\0');
  for (char& c : text)
    c = static_cast<char>(random() % 3 == 0 ? " \t\n\v\f\r"[random() % 6] : random());
  std::string expected;
  for (const char c : text) {
    if (std::string_view(" \t\n\v\f\r").find(c) == std::string_view::npos) expected.push_back(c);
  }
  for (const std::size_t block_size :
       {std::size_t{13}, std::size_t{4096}, TransitBuffer::default_block_size}) {
    EXPECT_TRUE(copied(text, block_size) == expected) << "block size " << block_size;
  }
}

TEST(Copy, ReadsNoMoreThanTheLimit) {
  EXPECT_EQ(copied("a b c d e", 3, 5), "abc");
  EXPECT_EQ(copied("a b c d e", 4096, 0), "");
  EXPECT_EQ(copied("a b", 4096, 100), "ab");
}

// Takes `room` bytes, then fails as a full disk does.
class FullDestination : public std::streambuf {
 public:
  explicit FullDestination(std::size_t room) : room_(room) {}
  std::string taken;

 protected:
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    const auto fits =
        std::min<std::streamsize>(n, static_cast<std::streamsize>(room_ - taken.size()));
    taken.append(s, static_cast<std::size_t>(fits));
    if (fits < n) errno = ENOSPC;
    return fits;
  }

 private:
  std::size_t room_;
};

TEST(Copy, StopsAtAFailedWriteAndCountsWhatLanded) {
  std::stringbuf source("a b c d e f g h"s, std::ios::in);
  FullDestination destination(5);
  TransitBuffer ch(3);
  const CopyOutcome outcome = copy_nonblank(source, destination, ch);
  EXPECT_EQ(outcome.read_error, 0);
  EXPECT_EQ(outcome.write_error, ENOSPC);
  EXPECT_EQ(outcome.bytes_written, 5u);
  EXPECT_EQ(destination.taken, "abcde");
}

// Gives `good` bytes, then fails as a file stream does on a read error.
class FailingSource : public std::streambuf {
 public:
  explicit FailingSource(std::string good) : good_(std::move(good)) {}

 protected:
  std::streamsize xsgetn(char* s, std::streamsize n) override {
    if (good_.empty())
      throw std::ios_base::failure("read", std::error_code(EIO, std::system_category()));
    const auto given = std::min<std::streamsize>(n, static_cast<std::streamsize>(good_.size()));
    good_.copy(s, static_cast<std::size_t>(given));
    good_.erase(0, static_cast<std::size_t>(given));
    return given;
  }

 private:
  std::string good_;
};

TEST(Copy, ReportsAReadErrorWithItsReasonAfterKeepingWhatWasRead) {
  FailingSource source("x y");
  std::stringbuf destination(std::ios::out);
  TransitBuffer ch(2);
  const CopyOutcome outcome = copy_nonblank(source, destination, ch);
  EXPECT_EQ(outcome.read_error, EIO);
  EXPECT_EQ(outcome.write_error, 0);
  EXPECT_EQ(destination.str(), "xy");
}

}  // namespace
}  // namespace adauga
