#pragma once

#include <cstdint>

#include "app/append_proof.hpp"
#include "sys/file.hpp"

namespace adauga {

enum class Rollback {
  none,     // nothing of this run's append is in the file, or it is no file that can be cut
  cut,      // cut the file back to its old length
  changed,  // another program changed the file meanwhile: cutting would destroy its data
};

// What to do with a first file after an append that failed or was interrupted, given what it
// was before the run, what this run wrote to it, what it is now, and what a comparison of the
// appended part with the second file found.
Rollback rollback_for(const FileInfo& before, std::uintmax_t written, const FileInfo& now,
                      Proof proof);

}  // namespace adauga
