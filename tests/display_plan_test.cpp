// When the display may go beside the append, and when it must wait for it.

#include <gtest/gtest.h>

#include "app/display_plan.hpp"

namespace adauga {
namespace {

// Starts each case from facts under which the display may follow the append, changes at most a few
// of them, and checks what plan_display decides. following() builds the facts, the case's change
// function edits them, and PlanTest compares the plan with the expected Showing. Three answers
// appear: following, old_part_beside, and after_append for when neither of the others may be used.
// Since the unchanged facts give following, a different answer comes from the change alone.
constexpr std::uintmax_t MiB = 1 << 20;
// The four identities must differ, as the cases about aliasing work by giving one file the
// identity of another.
const FileIdentity first_id{1, 10}, second_id{1, 11}, output_id{1, 12}, error_id{1, 13};

// A followed display: a first file of 512 KiB, a 64 MiB second file, and standard output a new
// file of its own on a local disk with room, standard error elsewhere.
DisplayFacts following() {
  DisplayFacts facts;
  facts.first = {first_id, MiB / 2, true};
  facts.first_readable = true;
  facts.first_known_not_to_alias = true;
  facts.second = {second_id, 64 * MiB, true};
  facts.output = FileInfo{output_id, 0, true};
  facts.output_known_not_to_alias = true;
  facts.output_room = 1024 * MiB;
  facts.output_position = 0;
  facts.output_may_cut_back = true;
  facts.error_identity = error_id;
  return facts;
}

struct PlanCase {
  const char* name;
  // A plain function pointer, so the lambdas in the table cannot capture anything. A case can only
  // edit the facts that it is handed.
  void (*change)(DisplayFacts&);
  Showing expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// PlanCase. Without it a failure would show the case as raw bytes.
void PrintTo(const PlanCase& c, std::ostream* os) {
  *os << c.name;
}

class PlanTest : public ::testing::TestWithParam<PlanCase> {};

TEST_P(PlanTest, Decides) {
  DisplayFacts facts = following();
  GetParam().change(facts);
  const DisplayPlan plan = plan_display(facts);
  EXPECT_EQ(plan.showing, GetParam().expected);
  // Only a display that can be withdrawn follows the append, and it cuts back to where
  // standard output ended when the display started.
  if (plan.showing == Showing::following) {
    EXPECT_TRUE(plan.can_withdraw);
    EXPECT_EQ(plan.output_start, facts.output->size);
    EXPECT_EQ(plan.output_identity, facts.output->identity);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rules, PlanTest,
    ::testing::Values(
        PlanCase{"into_a_new_file", [](DisplayFacts&) {}, Showing::following},
        PlanCase{"onto_a_file_at_its_end",
                 [](DisplayFacts& f) {
                   f.output->size = 5000;
                   f.output_position = 5000;
                 },
                 Showing::following},
        PlanCase{"in_place_into_a_larger_file",  // 1<>
                 [](DisplayFacts& f) {
                   f.output->size = 5000;
                   f.output_position = 100;
                 },
                 Showing::after_append},
        // A file that the display could not give its room back from, should the append need
        // it, waits for the append whatever the old part.
        PlanCase{"in_place_into_a_larger_file_with_a_large_old_part",
                 [](DisplayFacts& f) {
                   f.first.size = display_beside_from;
                   f.output->size = 5000;
                   f.output_position = 100;
                 },
                 Showing::after_append},
        PlanCase{"errors_into_the_same_file_with_a_large_old_part",
                 [](DisplayFacts& f) {
                   f.first.size = display_beside_from;
                   f.error_identity = output_id;
                 },
                 Showing::after_append},
        PlanCase{"position_unknown", [](DisplayFacts& f) { f.output_position.reset(); },
                 Showing::after_append},
        PlanCase{"errors_into_the_same_file",  // > out 2>&1
                 [](DisplayFacts& f) { f.error_identity = output_id; }, Showing::after_append},
        PlanCase{"errors_unknown", [](DisplayFacts& f) { f.error_identity.reset(); },
                 Showing::after_append},
        PlanCase{"append_only_or_sealed", [](DisplayFacts& f) { f.output_may_cut_back = false; },
                 Showing::after_append},
        PlanCase{"append_only_with_a_large_old_part",
                 [](DisplayFacts& f) {
                   f.first.size = display_beside_from;
                   f.output_may_cut_back = false;
                 },
                 Showing::after_append},
        PlanCase{"no_room", [](DisplayFacts& f) { f.output_room = MiB / 2 + 192 * MiB - 1; },
                 Showing::after_append},
        PlanCase{"room_just_enough",
                 [](DisplayFacts& f) { f.output_room = MiB / 2 + 128 * MiB + 64 * MiB; },
                 Showing::following},
        PlanCase{"room_unknown", [](DisplayFacts& f) { f.output_room.reset(); },
                 Showing::after_append},
        PlanCase{"output_may_alias",  // overlayfs, FUSE, a network share, a kind not known
                 [](DisplayFacts& f) { f.output_known_not_to_alias = false; },
                 Showing::after_append},
        PlanCase{"first_file_may_alias",
                 [](DisplayFacts& f) { f.first_known_not_to_alias = false; },
                 Showing::after_append},
        PlanCase{"output_is_the_first_file", [](DisplayFacts& f) { f.output->identity = first_id; },
                 Showing::after_append},
        PlanCase{"output_is_the_second_file",
                 [](DisplayFacts& f) { f.output->identity = second_id; }, Showing::after_append},
        PlanCase{"output_unknown", [](DisplayFacts& f) { f.output.reset(); },
                 Showing::after_append},
        PlanCase{"output_a_pipe_with_a_small_old_part",
                 [](DisplayFacts& f) {
                   f.output = FileInfo{output_id, 0, false};
                   f.output_known_not_to_alias = false;
                   f.output_may_cut_back = false;
                 },
                 Showing::after_append},
        PlanCase{"output_a_pipe_with_a_large_old_part",  // a pipe cannot alias a file
                 [](DisplayFacts& f) {
                   f.first.size = display_beside_from;
                   f.output = FileInfo{output_id, 0, false};
                   f.output_known_not_to_alias = false;
                   f.output_room.reset();
                   f.output_may_cut_back = false;
                 },
                 Showing::old_part_beside},
        PlanCase{"the_null_device_with_a_large_old_part",  // sent whole after the append
                 [](DisplayFacts& f) {
                   f.first.size = display_beside_from;
                   f.output = FileInfo{output_id, 0, false};
                   f.output->null_device = true;
                   f.output_known_not_to_alias = false;
                   f.output_room.reset();
                   f.output_may_cut_back = false;
                 },
                 Showing::after_append},
        PlanCase{"a_pipe_still_not_into_the_first_file",
                 [](DisplayFacts& f) {
                   f.first.size = display_beside_from;
                   f.output = FileInfo{first_id, 0, false};
                 },
                 Showing::after_append},
        PlanCase{"a_small_second_file",
                 [](DisplayFacts& f) { f.second.size = display_beside_from - 1; },
                 Showing::after_append},
        PlanCase{"a_second_file_just_large_enough",
                 [](DisplayFacts& f) {
                   f.first.size = 4096;
                   f.second.size = display_beside_from;
                 },
                 Showing::following},
        PlanCase{"a_second_file_that_is_no_regular_file",
                 [](DisplayFacts& f) { f.second.regular = false; }, Showing::after_append},
        PlanCase{"the_same_file_twice",
                 [](DisplayFacts& f) {
                   f.second.identity = first_id;
                   f.same_file = true;
                 },
                 Showing::after_append},
        PlanCase{"a_first_file_that_cannot_be_read",
                 [](DisplayFacts& f) { f.first_readable = false; }, Showing::after_append},
        PlanCase{"a_first_file_that_is_no_regular_file",
                 [](DisplayFacts& f) { f.first.regular = false; }, Showing::after_append},
        PlanCase{"an_old_part_as_large_as_the_append",
                 [](DisplayFacts& f) { f.first.size = f.second.size; }, Showing::old_part_beside},
        PlanCase{"an_old_part_just_smaller_than_the_append",
                 [](DisplayFacts& f) { f.first.size = f.second.size - 1; }, Showing::following}),
    [](const ::testing::TestParamInfo<PlanCase>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace adauga
