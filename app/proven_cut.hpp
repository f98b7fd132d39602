#pragma once

// The one cut that every part of the run makes: it takes back only what the run wrote into a file,
// read back and matched, with the file unchanged from before the read-back to right before the cut.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "app/messages.hpp"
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

// What one proof found: a look at the file before the run's bytes are read back, whether the
// system's clock then passed that look's change time by the file system's tick, whether the bytes
// read back with the digests of what the run wrote, and a look right before the cut.
struct CutEvidence {
  std::optional<FileInfo> before_read;
  bool clock_passed = false;
  bool read_back = false;
  std::optional<FileInfo> before_cut;
};

enum class CutDecision {
  nothing,   // the run left nothing past the cut
  cut,       // every byte past the cut is proven the run's own: cut
  changed,   // another program changed the file: nothing is cut
  unproven,  // the file's change time stands ahead of the clock, which cannot fence it
  again,     // only the file's status changed meanwhile (a mode, a name, a link): prove it anew
};

// Whether a look finds the file as the run left it: the same file, ending where the run's bytes
// end. Only then are they worth reading back.
bool as_left(const CutClaim& claim, const FileInfo& look);

// The one decision. A cut only where the file was as the run left it before the read-back, the
// clock had passed that look's change time by its tick before the bytes were read back, so that
// any write after that moves the change time, the bytes read back are the run's own, and the file
// is as it was from that look to right before the cut, its change time too. A length that matches
// proves nothing. A change time that moved while the write time stayed tells of a change of status
// alone, which may be proven again.
CutDecision cut_for(const CutClaim& claim, const CutEvidence& seen);

enum class CutResult { nothing, cut, changed, unproven, failed };

// How many proofs a cut makes at most, each from a fresh look, where each one before found that
// only the file's status changed.
inline constexpr int cut_proofs = 3;

// Cuts `file` back to `claim.cut_at` where cut_for allows it, reading the run's `parts` back
// through `reader`: `file` itself where that is null and `file` can read, else an open of the same
// file made again here. `failed`, with `error`, where a look, a read, that open or the cut itself
// fails; nothing is cut then, or the cut itself failed.
CutResult proven_cut(File& file, File* reader, const CutClaim& claim,
                     std::span<const Written> parts, SystemError& error);

// Says why a cut was not made: of the first file by its `name`, of standard output where that is
// null. Nothing where it was made, or where there was nothing to cut.
void say_not_cut(Diagnostics& lines, CutResult result, SystemError error, const std::string* name);

}  // namespace adauga
