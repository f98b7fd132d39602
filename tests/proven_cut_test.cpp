// When a cut takes back only what the run wrote: the file as the run left it before its bytes
// are read back, the bytes read back with the run's digest, and nothing changed up to the cut.

#include <gtest/gtest.h>

#include "app/proven_cut.hpp"

namespace adauga {
namespace {

const FileIdentity own{1, 10}, other{1, 11};

// The run left the file at 150 bytes, 50 of them its own from 100 on; the system's change time
// stood at 7 when it looked, and the write time at 6.
const CutClaim claim{own, 100, 150};
const FileInfo as_left_it{own, 150, true, false, 7, 1, 6};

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

// Another program wrote: both times moved.
FileInfo written_at(std::int64_t time) {
  FileInfo look = as_left_it;
  look.changed = look.written = time;
  return look;
}

// A change of status alone (a mode, a name, a link): only the change time moved.
FileInfo status_changed_at(std::int64_t time) {
  FileInfo look = as_left_it;
  look.changed = time;
  return look;
}

FileInfo without_times() {
  FileInfo look = as_left_it;
  look.changed = look.changed_tick = look.written = 0;
  return look;
}

// A proof in which the clock passed the first look's change time before the read-back.
CutEvidence seen(std::optional<FileInfo> before_read, bool read_back,
                 std::optional<FileInfo> before_cut) {
  return {before_read, true, read_back, before_cut};
}

class CutTest : public ::testing::TestWithParam<CutCase> {};

TEST_P(CutTest, Decides) {
  const CutCase& c = GetParam();
  EXPECT_EQ(cut_for(c.claim, c.seen), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CutTest,
    ::testing::Values(
        CutCase{"proven", claim, seen(as_left_it, true, as_left_it), CutDecision::cut},
        CutCase{"from_empty",
                {own, 0, 7},
                seen(FileInfo{own, 7, true}, true, FileInfo{own, 7, true}),
                CutDecision::cut},
        // Where the system tells no change time, the bytes read back alone decide.
        CutCase{"no_change_time", claim, seen(without_times(), true, without_times()),
                CutDecision::cut},
        CutCase{"nothing_written", {own, 100, 100}, {}, CutDecision::nothing},
        CutCase{"not_read_back",  // the first look found it otherwise
                claim, seen(with_size(155), false, {}), CutDecision::changed},
        // Another program's write in the same tick as the first look leaves the change time as
        // it was: without the wait for the clock nothing proves the bytes read back.
        CutCase{"the_clock_never_passed_the_change_time",
                claim,
                {as_left_it, false, true, as_left_it},
                CutDecision::unproven},
        CutCase{"other_bytes_at_the_same_length",  // written over in place
                claim, seen(as_left_it, false, as_left_it), CutDecision::changed},
        CutCase{"another_program_appended", claim, seen(with_size(155), true, with_size(155)),
                CutDecision::changed},
        CutCase{"another_program_cut_it", claim, seen(with_size(20), true, with_size(20)),
                CutDecision::changed},
        CutCase{"a_byte_short", claim, seen(with_size(149), true, with_size(149)),
                CutDecision::changed},
        CutCase{"grown_after_the_read", claim, seen(as_left_it, true, with_size(151)),
                CutDecision::changed},
        // Written in place while the bytes were read back, behind the read: only the times tell.
        CutCase{"written_during_the_read", claim, seen(as_left_it, true, written_at(8)),
                CutDecision::changed},
        // A new mode, a rename or a link during the read changes no byte: proven again.
        CutCase{"status_changed_during_the_read", claim,
                seen(as_left_it, true, status_changed_at(8)), CutDecision::again},
        CutCase{"no_look_before_the_cut", claim, seen(as_left_it, true, {}), CutDecision::changed},
        CutCase{
            "another_file_by_now", claim,
            seen(FileInfo{other, 150, true, false, 7}, true, FileInfo{other, 150, true, false, 7}),
            CutDecision::changed},
        CutCase{
            "no_regular_file_by_now", claim,
            seen(FileInfo{own, 150, false, false, 7}, true, FileInfo{own, 150, false, false, 7}),
            CutDecision::changed}),
    [](const ::testing::TestParamInfo<CutCase>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace adauga
