#include "app/rollback.hpp"

namespace adauga {

Rollback rollback_for(const FileInfo& before, std::uintmax_t written, const FileInfo& now) {
  if (!before.regular || written == 0) return Rollback::none;
  if (now.identity != before.identity) return Rollback::changed;
  // Writes report exactly what landed, so any other length is somebody else's doing.
  return now.size == before.size + written ? Rollback::cut : Rollback::changed;
}

}  // namespace adauga
