// The one cut that every part of the run makes, proven before it is made.

#include "app/proven_cut.hpp"

#include <algorithm>

#include "copy/digest.hpp"
#include "copy/transit_buffer.hpp"
#include "sys/clock.hpp"
#include "sys/file_system.hpp"

namespace adauga {

bool as_left(const CutClaim& claim, const FileInfo& look) {
  return look.regular && look.identity == claim.identity && look.size == claim.end;
}

CutDecision cut_for(const CutClaim& claim, const CutEvidence& seen) {
  if (claim.end <= claim.cut_at) return CutDecision::nothing;
  if (!seen.before_read || !as_left(claim, *seen.before_read)) return CutDecision::changed;
  if (!seen.clock_passed) return CutDecision::unproven;
  if (!seen.read_back || !seen.before_cut || !as_left(claim, *seen.before_cut)) {
    return CutDecision::changed;
  }
  if (seen.before_cut->changed == seen.before_read->changed) return CutDecision::cut;
  return seen.before_cut->written == seen.before_read->written ? CutDecision::again
                                                               : CutDecision::changed;
}

namespace {

// Waits until the system's clock has passed the change time that `look` saw by the file system's
// tick. A change time ahead of the clock by more than a tick, as a network file system's own clock
// may give, is not waited for: false then.
bool clock_passed(const FileInfo& look) {
  if (look.changed == 0) return true;  // the system tells no change time: the bytes alone decide
  const std::int64_t until = look.changed + look.changed_tick;
  for (int waits = 0;; ++waits) {
    const std::int64_t left = until - system_time();
    if (left <= 0) return true;
    if (left > 2 * look.changed_tick || waits == 2) return false;
    wait_for(left);
  }
}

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

// One proof, from a fresh look; `failed`, with `error`, is told as nothing.
std::optional<CutDecision> prove(File& file, File& reader, const CutClaim& claim,
                                 std::span<const Written> parts, SystemError& error) {
  CutEvidence seen;
  seen.before_read = file.info(error);
  if (!seen.before_read) return std::nullopt;
  if (as_left(claim, *seen.before_read)) {
    seen.clock_passed = clock_passed(*seen.before_read);
    if (seen.clock_passed) {
      const auto matched = reads_back(reader, parts, error);
      if (!matched) return std::nullopt;
      seen.read_back = *matched;
      if (seen.read_back) {
        seen.before_cut = file.info(error);
        if (!seen.before_cut) return std::nullopt;
      }
    }
  }
  return cut_for(claim, seen);
}

}  // namespace

CutResult proven_cut(File& file, File* reader, const CutClaim& claim,
                     std::span<const Written> parts, SystemError& error) {
  if (claim.end <= claim.cut_at) return CutResult::nothing;
  std::optional<File> own_reader;
  if (reader == nullptr && file.readable()) reader = &file;
  if (reader == nullptr) {
    own_reader = open_again_for_reading(file, error);
    // What opens may be another file than the one the run wrote to.
    if (!own_reader) return error == 0 ? CutResult::changed : CutResult::failed;
    reader = &*own_reader;
  }
  // A change of status comes alone or in a short burst, as a rename and then a new mode; a
  // program that changes it without end must not hold the run, and each proof waits a tick and
  // reads the whole append back.
  for (int proof = 1;; ++proof) {
    const auto decision = prove(file, *reader, claim, parts, error);
    if (!decision) return CutResult::failed;
    switch (*decision) {
      case CutDecision::nothing:
        return CutResult::nothing;
      case CutDecision::again:
        if (proof < cut_proofs) continue;
        return CutResult::changed;
      case CutDecision::changed:
        return CutResult::changed;
      case CutDecision::unproven:
        return CutResult::unproven;
      case CutDecision::cut:
        return file.cut_to(claim.cut_at, error) ? CutResult::cut : CutResult::failed;
    }
  }
}

void say_not_cut(Diagnostics& lines, CutResult result, SystemError error, const std::string* name) {
  switch (result) {
    case CutResult::nothing:
    case CutResult::cut:
      return;
    case CutResult::changed:
      return name ? cannot_restore_changed(lines, *name) : cannot_withdraw_changed(lines);
    case CutResult::unproven:
      return name ? cannot_restore_unproven(lines, *name) : cannot_withdraw_unproven(lines);
    case CutResult::failed:
      return name ? cannot_restore(lines, *name, error) : cannot_withdraw(lines, error);
  }
}

}  // namespace adauga
