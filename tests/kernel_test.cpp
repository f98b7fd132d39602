// Every kernel that this processor can run, against the byte-at-a-time reference.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iostream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "copy/digest.hpp"
#include "copy/drop_blanks.hpp"
#include "test_text.hpp"

namespace adauga {

// Compares each kernel with drop_blanks_reference over many sizes, alignments and contents, then
// checks which kernel gets chosen. KernelTest is run once for each entry of kernel_variants() and
// skips those that the processor cannot run; its cases build input and hand it to
// expect_like_reference. The KernelChoice tests work on the choice shared by the whole process, so
// the one that forces a kernel comes last.
void PrintTo(const KernelVariant& variant, std::ostream* os) {
  *os << variant.name;
}

namespace {

class KernelTest : public ::testing::TestWithParam<KernelVariant> {
 protected:
  // A skip in SetUp also keeps the test's body from running, so a kernel's instructions are never
  // executed on a processor that lacks them.
  void SetUp() override {
    if (!GetParam().supported()) {
      GTEST_SKIP() << "this processor cannot run the " << GetParam().name << " kernel";
    }
    std::cout << "checking the " << GetParam().name << " kernel\n";
  }

  // Runs the kernel on in[offset, offset + size) and checks what it kept, and that it wrote
  // nothing past the room that it may use.
  void expect_like_reference(const std::vector<char>& in, std::size_t offset, std::size_t size) {
    // The result can be no longer than the input, so the buffer starts at that size and is then
    // cut to the number of bytes kept.
    std::vector<char> expected(size);
    expected.resize(drop_blanks_reference(in.data() + offset, size, expected.data()));

    constexpr char guard = '\x5a';
    // A kernel may write up to kernel_slack bytes past size, even if it keeps fewer. The 64 bytes
    // after that hold the guard value and must come back unchanged.
    std::vector<char> out(size + kernel_slack + 64, guard);
    const std::size_t kept = GetParam().kernel(in.data() + offset, size, out.data());
    // The counts are compared first, so that the comparison of contents covers the whole result. A
    // failed ASSERT leaves only this function; the caller's loop goes on.
    ASSERT_EQ(kept, expected.size()) << "size " << size << " at offset " << offset;
    ASSERT_TRUE(std::equal(expected.begin(), expected.end(), out.begin()))
        << "size " << size << " at offset " << offset;
    for (std::size_t i = size + kernel_slack; i < out.size(); ++i) {
      ASSERT_EQ(out[i], guard) << "wrote past its room, size " << size << " at offset " << offset;
    }
  }
};

std::vector<char> random_text(std::size_t size, unsigned seed) {
  // Inside adauga, testing:: means adauga::testing, the tests' own helpers. GoogleTest's namespace
  // therefore needs the leading :: in this file.
  const std::string text = testing::random_text(size, seed);
  return {text.begin(), text.end()};
}

TEST_P(KernelTest, EveryByteValue) {
  std::vector<char> bytes;
  for (int round = 0; round < 3; ++round) {
    // An int counts here because a char cannot reach 256, and the loop would not end.
    for (int value = 0; value < 256; ++value) bytes.push_back(static_cast<char>(value));
  }
  expect_like_reference(bytes, 0, bytes.size());
  std::vector<char> expected(bytes.size());
  expected.resize(drop_blanks_reference(bytes.data(), bytes.size(), expected.data()));
  // Checks the reference itself: 6 of the 256 values are blanks, so 250 are kept in each round and
  // 750 in all.
  ASSERT_EQ(expected.size(), 3u * 250u);
}

TEST_P(KernelTest, EveryLengthUpTo300AtEveryAlignment) {
  // The furthest read ends at 63 + 300 = 363, within the 364 bytes. 64 offsets in a row meet every
  // alignment to 64 bytes, wherever the vector starts.
  const std::vector<char> text = random_text(300 + 64, 7);
  for (std::size_t offset = 0; offset < 64; ++offset) {
    for (std::size_t size = 0; size <= 300; ++size) expect_like_reference(text, offset, size);
  }
}

TEST_P(KernelTest, AllBlankAndNoBlank) {
  const std::vector<char> blanks(1000, ' ');
  expect_like_reference(blanks, 0, blanks.size());
  const std::vector<char> letters(1000, 'x');
  // Starts 3 bytes in, so the remaining 997 bytes are not a whole number of vector blocks.
  expect_like_reference(letters, 3, letters.size() - 3);
}

TEST_P(KernelTest, LongRandomBlocks) {
  for (const unsigned seed : {1u, 2u, 3u}) {
    const std::vector<char> text = random_text(1 << 20, seed);
    // The seed is also the offset, so the three long runs start at different alignments.
    expect_like_reference(text, seed, text.size() - seed);
  }
}

// Each kernel's digest gives the plain build's value for the same bytes, however they are cut into
// pieces: a stretch read back in other blocks than it was written in must prove the same.
TEST_P(KernelTest, ItsDigestIsThePlainOnes) {
  const std::vector<char> text = random_text(3 << 20, 4);
  const auto digest_of = [&](const DigestKernel& kernel, std::size_t size, std::size_t piece) {
    alignas(64) unsigned char state[Digest::state_size];
    kernel.reset(state);
    for (std::size_t at = 0; at < size; at += piece) {
      kernel.add(state, text.data() + at, std::min(piece, size - at));
    }
    return kernel.value(state);
  };
  for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{240}, std::size_t{241},
                                 std::size_t{1025}, text.size()}) {
    const std::uint64_t plain = digest_of(digest_plain, size, size + 1);
    for (const std::size_t piece :
         {std::size_t{1}, std::size_t{63}, std::size_t{4096}, std::size_t{65536} + 7, size + 1}) {
      if (piece == 1 && size > 4096) continue;
      EXPECT_EQ(digest_of(*GetParam().digest, size, piece), plain)
          << size << " bytes in pieces of " << piece;
    }
  }
  // XXH3's 64 bits of nothing, as xxHash itself gives them.
  EXPECT_EQ(digest_of(*GetParam().digest, 0, 1), 0x2D06800538D394C2u);
}

INSTANTIATE_TEST_SUITE_P(Variants, KernelTest, ::testing::ValuesIn(kernel_variants()),
                         [](const ::testing::TestParamInfo<KernelVariant>& param) {
                           return std::string(param.param.name);
                         });

// What the processor says it has, as the kernel reads it: /proc/cpuinfo's flags.
std::set<std::string> processor_flags() {
  std::ifstream info("/proc/cpuinfo");
  for (std::string line; std::getline(info, line);) {
    // Searching backwards from position 0 can match only at the start of the line. The first such
    // line is enough, and where there is none the set stays empty and the caller skips.
    if (line.rfind("flags", 0) != 0) continue;
    std::istringstream words(line.substr(line.find(':') + 1));
    return {std::istream_iterator<std::string>(words), std::istream_iterator<std::string>()};
  }
  return {};
}

TEST(KernelChoice, TheChosenKernelIsTheMostCapableThatTheProcessorReports) {
  const std::set<std::string> flags = processor_flags();
  if (flags.empty()) GTEST_SKIP() << "no /proc/cpuinfo to read the processor's features from";
  const auto has = [&](std::initializer_list<const char*> names) {
    return std::all_of(names.begin(), names.end(), [&](const char* n) { return flags.count(n); });
  };
  std::string expected = "scalar";
  // Goes from the most demanding list to the least, and each list contains the next. In the
  // opposite order a processor with AVX-512 would stop at "ssse3". One without avx512_vbmi2 falls
  // through to "avx512".
  if (has({"avx512f", "avx512bw", "avx512_vbmi2", "avx2", "ssse3", "popcnt"})) {
    expected = "avx512vbmi2";
  } else if (has({"avx512f", "avx512bw", "avx2", "ssse3", "popcnt"})) {
    expected = "avx512";
  } else if (has({"avx2", "ssse3", "popcnt"})) {
    expected = "avx2";
  } else if (has({"ssse3", "popcnt"})) {
    expected = "ssse3";
  }
  EXPECT_EQ(chosen_kernel().name, expected);
}

TEST(KernelChoice, AForcedKernelMustExistAndRunHere) {
  // "avx" is only the beginning of other kernels' names, so this also shows that the whole name
  // has to match.
  EXPECT_EQ(force_kernel("avx"), KernelChoice::unknown);
  for (const auto& variant : kernel_variants()) {
    if (!variant.supported()) {
      EXPECT_EQ(force_kernel(variant.name), KernelChoice::unsupported) << variant.name;
    }
  }
  // The forced kernel stays chosen afterwards, as the next line relies on. A test that expects the
  // automatic choice must run before this one.
  EXPECT_EQ(force_kernel("scalar"), KernelChoice::forced);
  EXPECT_STREQ(chosen_kernel().name, "scalar");
}

}  // namespace
}  // namespace adauga
