#include "app/proven_cut.hpp"

#include <algorithm>

#include "copy/digest.hpp"
#include "copy/transit_buffer.hpp"

namespace adauga {

bool as_left(const CutClaim& claim, const FileInfo& look) {
  return look.regular && look.identity == claim.identity && look.size == claim.end;
}

CutDecision cut_for(const CutClaim& claim, const CutEvidence& seen) {
  if (claim.end <= claim.cut_at) return CutDecision::nothing;
  if (!seen.before_read || !as_left(claim, *seen.before_read) || !seen.read_back ||
      !seen.before_cut || !as_left(claim, *seen.before_cut) ||
      seen.before_cut->changed != seen.before_read->changed) {
    return CutDecision::changed;
  }
  return CutDecision::cut;
}

namespace {

// Whether `reader` holds each part's bytes with its digest; nothing, with `error`, where a read
// fails. A file that ends early holds other bytes.
std::optional<bool> reads_back(File& reader, std::span<const Written> parts, SystemError& error) {
  std::uintmax_t total = 0;
  for (const Written& part : parts) total += part.size;
  TransitBuffer ch =
      TransitBuffer::fitted(std::min<std::uintmax_t>(total, TransitBuffer::cached_block), true);
  if (ch.empty()) {
    error = no_memory_error();
    return std::nullopt;
  }
  for (const Written& part : parts) {
    Digest found;
    for (std::uintmax_t done = 0; done < part.size;) {
      const auto want =
          static_cast<std::size_t>(std::min<std::uintmax_t>(ch.block_size(), part.size - done));
      const Transfer got = reader.read_at(ch.input(0), want, part.at + done);
      if (got.error != 0) {
        error = got.error;
        return std::nullopt;
      }
      if (got.bytes == 0) return false;
      found.add(ch.input(0), got.bytes);
      done += got.bytes;
    }
    if (found.value() != part.digest) return false;
  }
  return true;
}

}  // namespace

CutResult proven_cut(File& file, File& reader, const CutClaim& claim,
                     std::span<const Written> parts, SystemError& error) {
  if (claim.end <= claim.cut_at) return CutResult::nothing;
  CutEvidence seen;
  seen.before_read = file.info(error);
  if (!seen.before_read) return CutResult::failed;
  if (as_left(claim, *seen.before_read)) {
    const auto matched = reads_back(reader, parts, error);
    if (!matched) return CutResult::failed;
    seen.read_back = *matched;
    if (seen.read_back) {
      seen.before_cut = file.info(error);
      if (!seen.before_cut) return CutResult::failed;
    }
  }
  switch (cut_for(claim, seen)) {
    case CutDecision::nothing:
      return CutResult::nothing;
    case CutDecision::changed:
      return CutResult::changed;
    case CutDecision::cut:
      break;
  }
  return file.cut_to(claim.cut_at, error) ? CutResult::cut : CutResult::failed;
}

}  // namespace adauga
