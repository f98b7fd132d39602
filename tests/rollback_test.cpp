// When a failed append may be cut back, and when that would destroy somebody else's data.

#include <gtest/gtest.h>

#include "app/rollback.hpp"

namespace adauga {
namespace {

// Checks the decision that rollback_for takes from what was known of a file before an append, the
// bytes written, what is found now and a proof about the content. The rows expect a cut only where
// the file is the same one, its length is exactly the old length plus the written bytes, and the
// proof does not speak against it. Each row is one test that compares a returned value; no file is
// opened or cut.
struct RollbackCase {
  const char* name;
  FileInfo before;
  // Added to the old length to get the one expected now: 100 + 50 = 150, so both 149 and 155 count
  // as changed.
  std::uintmax_t written;
  FileInfo now;
  // Settles the rows whose length fits: differs forbids the cut, while unproven still allows it.
  Proof proof;
  Rollback expected;
};

void PrintTo(const RollbackCase& c, std::ostream* os) {
  *os << c.name;
}

// Both identities share their first number, so a comparison that looked at that alone would take
// one file for the other.
const FileIdentity first{1, 10};
const FileIdentity other{1, 11};

class RollbackTest : public ::testing::TestWithParam<RollbackCase> {};

TEST_P(RollbackTest, Decides) {
  const RollbackCase& c = GetParam();
  EXPECT_EQ(rollback_for(c.before, c.written, c.now, c.proof), c.expected);
}

// Two conditions come before the comparison of lengths. With nothing written the answer is none,
// even where the file grew from 100 to 120. The device row, whose last flag is false, also gives
// none, although 0 + 50 does not match its length of 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, RollbackTest,
    ::testing::Values(
        RollbackCase{"exactly_what_this_run_wrote",
                     {first, 100, true},
                     50,
                     {first, 150, true},
                     Proof::same,
                     Rollback::cut},
        RollbackCase{
            "from_empty", {first, 0, true}, 7, {first, 7, true}, Proof::same, Rollback::cut},
        RollbackCase{"nothing_written",
                     {first, 100, true},
                     0,
                     {first, 100, true},
                     Proof::same,
                     Rollback::none},
        RollbackCase{"nothing_written_but_others_wrote",
                     {first, 100, true},
                     0,
                     {first, 120, true},
                     Proof::same,
                     Rollback::none},
        RollbackCase{"another_program_appended",
                     {first, 100, true},
                     50,
                     {first, 155, true},
                     Proof::same,
                     Rollback::changed},
        RollbackCase{"another_program_cut_it",
                     {first, 100, true},
                     50,
                     {first, 20, true},
                     Proof::same,
                     Rollback::changed},
        RollbackCase{"a_byte_short",
                     {first, 100, true},
                     50,
                     {first, 149, true},
                     Proof::same,
                     Rollback::changed},
        RollbackCase{"another_file_by_now",
                     {first, 100, true},
                     50,
                     {other, 150, true},
                     Proof::same,
                     Rollback::changed},
        RollbackCase{"the_same_length_and_other_bytes",
                     {first, 100, true},
                     50,
                     {first, 150, true},
                     Proof::differs,
                     Rollback::changed},
        RollbackCase{"the_same_length_from_a_pipe",
                     {first, 100, true},
                     50,
                     {first, 150, true},
                     Proof::unproven,
                     Rollback::cut},
        RollbackCase{
            "a_device", {first, 0, false}, 50, {first, 0, false}, Proof::same, Rollback::none}),
    [](const ::testing::TestParamInfo<RollbackCase>& param) {
      return std::string(param.param.name);
    });

}  // namespace
}  // namespace adauga
