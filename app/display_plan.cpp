// How the run shows the first file, decided from the facts alone: after the append, or beside it.

#include "app/display_plan.hpp"

namespace adauga {

bool may_show_beside(const FileInfo& first, bool first_readable, const FileInfo& second,
                     bool same_file) {
  return first.regular && first_readable && second.regular && !same_file &&
         second.size >= display_beside_from;
}

namespace {

// Standard output must be neither file, which the append grows and reads; where it is a regular
// file, both it and the first file must be on file systems that show a file under one identity
// only, and there must be room for the whole display and the whole append, which the display
// would otherwise take from the append.
bool output_stays_apart(const DisplayFacts& facts) {
  const FileInfo& output = *facts.output;
  if (output.identity == facts.first.identity || output.identity == facts.second.identity) {
    return false;
  }
  if (!output.regular) return true;
  if (!facts.output_known_not_to_alias || !facts.first_known_not_to_alias) return false;
  const std::uintmax_t needed = facts.first.size + 2 * facts.second.size + display_room_margin;
  return facts.output_room && *facts.output_room >= needed;
}

// A cut takes back only what this run wrote where standard output holds nothing past the run's
// own position (not `1<>` into a larger file), where the system lets this open cut it, and where
// standard error is elsewhere: with `> out 2>&1` a cut would take the run's own lines with it.
bool output_can_withdraw(const DisplayFacts& facts) {
  const FileInfo& output = *facts.output;
  return output.regular && facts.output_may_cut_back && facts.output_position == output.size &&
         facts.error_identity && *facts.error_identity != output.identity;
}

}  // namespace

DisplayPlan plan_display(const DisplayFacts& facts) {
  DisplayPlan plan;
  // The null device takes the whole file after the append, sent inside the system: a thread
  // beside would only read into memory what nobody sees.
  if (!may_show_beside(facts.first, facts.first_readable, facts.second, facts.same_file) ||
      !facts.output || facts.output->null_device || !output_stays_apart(facts)) {
    return plan;
  }
  plan.can_withdraw = output_can_withdraw(facts);
  // A file that may share the first file's disk goes beside the append only where the display
  // can give its room back, should the append find the disk full: the plain order's append
  // never finds the display's bytes in its way.
  if (facts.output->regular && !plan.can_withdraw) return plan;
  if (plan.can_withdraw) {
    plan.output_start = facts.output->size;
    plan.output_identity = facts.output->identity;
  }
  // An old part as large as the append keeps the display busy for as long as the append runs:
  // following it then gains nothing, and the follower's reads beside the append's writes cost.
  if (plan.can_withdraw && facts.first.size < facts.second.size) {
    plan.showing = Showing::following;
  } else if (facts.first.size >= display_beside_from) {
    plan.showing = Showing::old_part_beside;
  }
  return plan;
}

}  // namespace adauga
