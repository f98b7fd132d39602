// The one look at the files and the standard streams that the display's plan is decided from.

#include "app/display_facts.hpp"

#include "sys/file_system.hpp"

namespace adauga {

DisplayFacts gather_display_facts(const StandardOutput& out, const File& f1, const FileInfo& first,
                                  const FileInfo& second) {
  DisplayFacts facts;
  facts.first = first;
  facts.first_readable = f1.readable();
  facts.second = second;
  facts.same_file = first.identity == second.identity;
  if (!may_show_beside(first, facts.first_readable, second, facts.same_file)) {
    return facts;
  }
  SystemError error = 0;
  facts.output = out.info(error);
  if (!facts.output || !facts.output->regular) return facts;
  facts.first_known_not_to_alias = known_not_to_alias(f1);
  facts.output_known_not_to_alias = known_not_to_alias(out.file());
  facts.output_room = free_space(out.file());
  facts.output_position = out.write_position(*facts.output);
  facts.output_may_cut_back = may_cut_back(out.file());
  if (const auto errors = File::standard_error().info(error)) {
    facts.error_identity = errors->identity;
  }
  return facts;
}

}  // namespace adauga
