#pragma once

// What the program's arguments ask for: a run, the usage or the version.

#include <string>

namespace adauga {

// What the command line asks for: only a first argument that is exactly --help or --version (or
// /? on Windows) is heard; every other argument, and any after these, is ignored.
enum class Asked { run, help, version };

Asked asked_for(int argc, const char* const* argv);

// The short usage and the version, in the program's Romanian, as standard output shows them.
std::string usage_text();
std::string version_text();

}  // namespace adauga
