// The append and the display that may run beside it, in the one order that keeps both whole or
// undone together.

#include "app/append_with_display.hpp"

#include "app/display_blocks.hpp"
#include "app/display_facts.hpp"
#include "app/display_plan.hpp"

namespace adauga {

AppendWithDisplay::AppendWithDisplay(StandardOutput& out, Diagnostics& diagnostics,
                                     const std::string& nume1, const std::string& nume2)
    : out_(out),
      diagnostics_(diagnostics),
      nume1_(nume1),
      first_(diagnostics, nume1),
      append_(diagnostics, first_, nume1, nume2, out.file().writes_characters()),
      early_(out, diagnostics, nume1) {}

Appended AppendWithDisplay::run() {
  // A console shows the whole file in the encoding that its text was found in.
  if (const auto text = append_.first_text()) out_.file().write_text_as(*text);
  // Whether the display goes beside the append, decided once from what the files and the
  // standard streams are; it steps aside at the first surprise.
  if (append_.ready()) {
    const DisplayFacts facts =
        gather_display_facts(out_, first_.file(), first_.before(), append_.second());
    early_.start(plan_display(facts), first_.file(), first_.before().size);
    first_.also_stop(early_.stop());
  }
  first_.also_stop(&display_stop_);
  // Beside a display the append runs on this thread alone. After it, the display reads the old
  // part next, through the memory the append keeps for it.
  const bool beside = early_.beside();
  append_.copy(early_.landing(),
               {.alone = !beside, .reserve = beside ? 0 : display_reserve(first_.before().size)});
  // The one verdict: the display and the undo both go by it, whatever comes after it.
  early_.append_over(append_.whole());
  Appended appended = append_.close_first_file();
  made_ = append_.ready() && appended.appending && append_.whole() && appended.failed_at_close == 0;
  early_.report_withdrawal();
  // An interrupted append ends the run here, undone. Anything else keeps the signals caught
  // through the display, so that one that comes then is said.
  if (!append_.whole() && first_.interrupted()) first_.release_signals();
  return appended;
}

void AppendWithDisplay::finish(bool shown_whole) {
  if (first_.interrupted()) {
    // A signal at the last write finds nothing left to cut short.
    if (!shown_whole) display_interrupted(diagnostics_, nume1_);
  } else if (made_ && diagnostics_.any()) {
    // With the append whole, whatever failed was the display's.
    display_failed(diagnostics_, nume1_);
  }
  first_.release_signals();
}

}  // namespace adauga
