#pragma once

// The one look at the files and the standard streams that the display's plan is decided from.

#include "app/display_plan.hpp"
#include "app/standard_output.hpp"
#include "sys/file.hpp"

namespace adauga {

// Looks once at standard output, standard error and the first file for the display's decision;
// only where the files alone do not rule out a display beside the append.
DisplayFacts gather_display_facts(const StandardOutput& out, const File& f1, const FileInfo& first,
                                  const FileInfo& second);

}  // namespace adauga
