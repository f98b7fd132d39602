#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "sys/file.hpp"

namespace adauga {

// A stretch that the run wrote into a file, as it wrote it: where, how many bytes, and their
// digest (copy/digest.hpp).
struct Written {
  std::uintmax_t at = 0;
  std::uintmax_t size = 0;
  std::uint64_t digest = 0;
};

// What the run claims of a file it is about to cut back: which file it is, where the cut goes,
// and where the run's own bytes past it end, which is where the run left the file's end.
struct CutClaim {
  FileIdentity identity;
  std::uintmax_t cut_at = 0;
  std::uintmax_t end = 0;
};

// What the cut found: a look at the file before the run's bytes are read back, whether they read
// back with the digests of what the run wrote, and a look right before the cut.
struct CutEvidence {
  std::optional<FileInfo> before_read;
  bool read_back = false;
  std::optional<FileInfo> before_cut;
};

enum class CutDecision {
  nothing,  // the run left nothing past the cut
  cut,      // every byte past the cut is proven the run's own: cut
  changed,  // another program changed the file: nothing is cut
};

// Whether a look finds the file as the run left it: the same file, ending where the run's bytes
// end. Only then are they worth reading back.
bool as_left(const CutClaim& claim, const FileInfo& look);

// The one decision: a cut only where the file was as the run left it before the read-back, the
// bytes read back are the run's own, and the file is as it was, its change time too, from before
// the read-back to right before the cut. A length that matches proves nothing.
CutDecision cut_for(const CutClaim& claim, const CutEvidence& seen);

enum class CutResult { nothing, cut, changed, failed };

// Cuts `file` back to `claim.cut_at` where cut_for allows it, reading the run's `parts` back
// through `reader`, an open of the same file that can read it. `failed`, with `error`, where a
// look, a read or the cut itself fails; nothing is cut then, or the cut itself failed.
CutResult proven_cut(File& file, File& reader, const CutClaim& claim,
                     std::span<const Written> parts, SystemError& error);

}  // namespace adauga
