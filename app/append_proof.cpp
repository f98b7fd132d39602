#include "app/append_proof.hpp"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "copy/drop_blanks.hpp"

namespace adauga {

namespace {

bool unchanged(const File& second, const FileInfo& then) {
  SystemError error = 0;
  const auto now = second.info(error);
  return now && now->regular && now->identity == then.identity && now->size == then.size &&
         now->changed == then.changed;
}

}  // namespace

Proof compare_appended(File& second, const FileInfo& then, std::uintmax_t from, std::uintmax_t size,
                       File& first, std::uintmax_t start, std::uintmax_t written) {
  // A kernel's pseudo-file reports the length 0 and gives other bytes at each read.
  if (!then.regular || then.size == 0 || !unchanged(second, then)) return Proof::unproven;
  constexpr std::size_t block = 1 << 20;
  std::vector<char> read, kept, appended;
  try {
    read.resize(block);
    kept.resize(block + kernel_slack);
    appended.resize(block);
  } catch (const std::bad_alloc&) {
    return Proof::unproven;
  }
  // An append that was stopped landed only the first `written` of those bytes.
  std::uintmax_t compared = 0;
  for (std::uintmax_t done = 0; done < size && compared < written;) {
    const auto want = static_cast<std::size_t>(std::min<std::uintmax_t>(block, size - done));
    const Transfer got = second.read_at(read.data(), want, from + done);
    if (got.error != 0) return Proof::unproven;
    if (got.bytes == 0) break;
    done += got.bytes;
    const std::size_t nonblank = static_cast<std::size_t>(std::min<std::uintmax_t>(
        drop_blanks(read.data(), got.bytes, kept.data()), written - compared));
    for (std::size_t at = 0; at < nonblank;) {
      const Transfer there = first.read_at(appended.data(), nonblank - at, start + compared);
      if (there.error != 0) return Proof::unproven;
      if (there.bytes == 0 || std::memcmp(appended.data(), kept.data() + at, there.bytes) != 0) {
        return Proof::differs;
      }
      at += there.bytes;
      compared += there.bytes;
    }
  }
  // Read to the end the append found, and still as it was then.
  if (!unchanged(second, then)) return Proof::unproven;
  return compared == written ? Proof::same : Proof::differs;
}

}  // namespace adauga
