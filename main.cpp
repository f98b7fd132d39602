// adauga: appends the non-blank bytes of one file to another, then shows the non-blank bytes of
// the grown file.

#include <cstdlib>
#include <exception>
#include <string>

#include "app/append_with_display.hpp"
#include "app/command_line.hpp"
#include "app/display.hpp"
#include "app/messages.hpp"
#include "app/standard_output.hpp"
#include "copy/drop_blanks.hpp"
#include "sys/console.hpp"
#include "sys/file.hpp"
#include "sys/interruption.hpp"

namespace {

using namespace adauga;

// ADAUGA_KERNEL names the blank-dropping kernel that every copy uses, so that each one that
// ships can be tried on the whole program.
bool kernel_as_asked(Diagnostics& diagnostics) {
  const char* kernel = std::getenv("ADAUGA_KERNEL");
  if (kernel == nullptr || *kernel == '\0') return true;
  const KernelChoice choice = force_kernel(kernel);
  kernel_refused(diagnostics, choice, kernel);
  return choice == KernelChoice::forced;
}

// Reads name number `which`; false, with the failure said, when the run must stop.
bool name_read(Diagnostics& diagnostics, std::string& name, int which) {
  SystemError error = 0;
  const NameRead result = read_name(name, error);
  name_not_read(diagnostics, result, which, error);
  return result == NameRead::read;
}

// A person who typed the names after the program's name at a console is told that they are asked
// for below; a script, whose input or errors go elsewhere, sees nothing new.
void say_arguments_unused(Diagnostics& diagnostics, int argc) {
  if (argc > 1 && File::standard_input().is_terminal() && standard_error_is_terminal()) {
    arguments_unused(diagnostics);
  }
}

int run(Diagnostics& diagnostics, int argc, const char* const* argv) {
  open_closed_standard_streams();
  // Asked before anything else, the kernel setting included: nothing is read or written then.
  if (const Asked asked = asked_for(argc, argv); asked != Asked::run) {
    StandardOutput(diagnostics)
        .show(in_text_lines(asked == Asked::help ? usage_text() : version_text()));
    return diagnostics.any() ? 1 : 0;
  }
  ignore_write_signals();
  if (!kernel_as_asked(diagnostics)) return 1;
  say_arguments_unused(diagnostics, argc);
  StandardOutput out(diagnostics);

  std::string nume1, nume2;
  out.show("Nume fisier 1: ");
  if (!name_read(diagnostics, nume1, 1)) return 1;
  out.show("Nume fisier 2: ");
  if (!name_read(diagnostics, nume2, 2)) return 1;

  // Both files are opened and looked at, and the append runs, with the display beside it where
  // that is safe; both end by one verdict, whole or undone.
  AppendWithDisplay append(out, diagnostics, nume1, nume2);
  Appended appended = append.run();

  // An interruption from here on stops the display; the append stays as the verdict left it.
  const bool shown_whole =
      show(diagnostics, out, nume1, std::move(appended), append.early_display(), append.stop());
  // What the display held back, a letter whose last bytes never came, reaches the console too.
  out.end();
  append.finish(shown_whole && !out.failed());
  return diagnostics.any() ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  Diagnostics diagnostics;
  int status = 1;
  try {
    status = run(diagnostics, argc, argv);
  } catch (...) {
    unexpected(diagnostics, std::current_exception());
  }
  keep_own_window_open();
  return status;
}
