// When a cut takes back only what the run wrote: the file as the run left it before its bytes
// are read back, the bytes read back with the run's digest, and nothing changed up to the cut.

#include <gtest/gtest.h>

#include "app/proven_cut.hpp"

namespace adauga {
namespace {

const FileIdentity own{1, 10}, other{1, 11};

// The run left the file at 150 bytes, 50 of them its own from 100 on; the system's change time
// stood at 7 when it looked.
const CutClaim claim{own, 100, 150};
const FileInfo as_left_it{own, 150, true, false, 7};

struct CutCase {
  const char* name;
  CutClaim claim;
  CutEvidence seen;
  CutDecision expected;
};

void PrintTo(const CutCase& c, std::ostream* os) {
  *os << c.name;
}

FileInfo with_size(std::uintmax_t size) {
  FileInfo look = as_left_it;
  look.size = size;
  return look;
}

FileInfo changed_at(std::int64_t time) {
  FileInfo look = as_left_it;
  look.changed = time;
  return look;
}

class CutTest : public ::testing::TestWithParam<CutCase> {};

TEST_P(CutTest, Decides) {
  const CutCase& c = GetParam();
  EXPECT_EQ(cut_for(c.claim, c.seen), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CutTest,
    ::testing::Values(
        CutCase{"proven", claim, {as_left_it, true, as_left_it}, CutDecision::cut},
        CutCase{"from_empty",
                {own, 0, 7},
                {FileInfo{own, 7, true}, true, FileInfo{own, 7, true}},
                CutDecision::cut},
        // Where the system tells no change time, the bytes read back alone decide.
        CutCase{"no_change_time", claim, {changed_at(0), true, changed_at(0)}, CutDecision::cut},
        CutCase{"nothing_written", {own, 100, 100}, {}, CutDecision::nothing},
        CutCase{"not_read_back",  // the first look found it otherwise
                claim,
                {with_size(155), false, {}},
                CutDecision::changed},
        CutCase{"other_bytes_at_the_same_length",  // written over in place
                claim,
                {as_left_it, false, as_left_it},
                CutDecision::changed},
        CutCase{"another_program_appended",
                claim,
                {with_size(155), true, with_size(155)},
                CutDecision::changed},
        CutCase{"another_program_cut_it",
                claim,
                {with_size(20), true, with_size(20)},
                CutDecision::changed},
        CutCase{
            "a_byte_short", claim, {with_size(149), true, with_size(149)}, CutDecision::changed},
        CutCase{"grown_after_the_read",
                claim,
                {as_left_it, true, with_size(151)},
                CutDecision::changed},
        // Written in place while the bytes were read back, behind the read: only the change
        // time tells.
        CutCase{"written_during_the_read",
                claim,
                {as_left_it, true, changed_at(8)},
                CutDecision::changed},
        CutCase{"no_look_before_the_cut", claim, {as_left_it, true, {}}, CutDecision::changed},
        CutCase{"another_file_by_now",
                claim,
                {FileInfo{other, 150, true, false, 7}, true, FileInfo{other, 150, true, false, 7}},
                CutDecision::changed},
        CutCase{"no_regular_file_by_now",
                claim,
                {FileInfo{own, 150, false, false, 7}, true, FileInfo{own, 150, false, false, 7}},
                CutDecision::changed}),
    [](const ::testing::TestParamInfo<CutCase>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace adauga
