#include "app/rollback.hpp"

namespace adauga {

Rollback rollback_for(const FileInfo& before, std::uintmax_t written, const FileInfo& now,
                      Proof proof) {
  if (!before.regular || written == 0) return Rollback::none;
  if (now.identity != before.identity) return Rollback::changed;
  // Writes report exactly what landed, so any other length is somebody else's doing; the right
  // length is no proof that the bytes are this run's, where they could be read again to see.
  if (now.size != before.size + written) return Rollback::changed;
  return proof == Proof::differs ? Rollback::changed : Rollback::cut;
}

}  // namespace adauga
