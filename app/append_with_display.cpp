#include "app/append_with_display.hpp"

#include <utility>

#include "app/display_facts.hpp"
#include "app/display_plan.hpp"

namespace adauga {

AppendWithDisplay::AppendWithDisplay(StandardOutput& out, Diagnostics& diagnostics,
                                     const std::string& nume1, const std::string& nume2)
    : out_(out), append_(diagnostics, nume1, nume2), early_(out, diagnostics, nume1) {}

Appended AppendWithDisplay::run() {
  // Whether the display goes beside the append, decided once from what the files and the
  // standard streams are; it steps aside at the first surprise.
  if (append_.ready()) {
    const DisplayFacts facts =
        gather_display_facts(out_, append_.first_file(), append_.first(), append_.second(),
                             append_.room_reserved(), append_.lease_held());
    early_.start(plan_display(facts), append_.first_file(), append_.first().size, append_.lease());
  }
  append_.copy(early_.landing(), early_.beside());
  // The one verdict: the display and the undo both go by it, whatever comes after it. Before
  // either cuts, the second file, read again, tells whether the bytes to cut are the append's.
  early_.append_over(append_.whole(),
                     [this](File& open, std::uintmax_t start, std::uintmax_t written) {
                       return append_.compare_with_second(open, start, written);
                     });
  Appended appended = append_.close_first_file();
  early_.report_withdrawal();
  append_.release_signals();
  return appended;
}

}  // namespace adauga
