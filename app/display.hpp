#pragma once

#include <string>

#include "app/append.hpp"
#include "app/messages.hpp"
#include "app/standard_output.hpp"
#include "sys/file.hpp"

namespace adauga {

class OldPartDisplay;

enum class Sameness { same, different, unknown };

// Whether standard output is the file of `identity`, as far as the system tells.
Sameness standard_output_is(const StandardOutput& out, const FileIdentity& identity);

// Shows the non-blank bytes of the first file on standard output: through the append's own open
// where it left one, after the old part where that was shown beside the append.
void show(Diagnostics& diagnostics, StandardOutput& out, const std::string& nume1,
          Appended appended, OldPartDisplay& early);

}  // namespace adauga
