// One build of XXH3, for the instruction set that CMake's flags for this object name; the same
// source is compiled once for each, and ADAUGA_DIGEST_NAME names the kernel it defines. Inlined
// whole, so that every function here takes this unit's flags, and each build's copy stays its own.
#define XXH_INLINE_ALL
#include "xxhash.h"

#include "copy/digest.hpp"

namespace adauga {

namespace {

static_assert(sizeof(XXH3_state_t) <= Digest::state_size && alignof(XXH3_state_t) <= 64,
              "XXH3's state does not fit the room a Digest keeps for it");

XXH3_state_t* state_of(void* state) {
  return static_cast<XXH3_state_t*>(state);
}

void reset(void* state) {
  XXH3_INITSTATE(state_of(state));
  XXH3_64bits_reset(state_of(state));
}

void add(void* state, const void* data, std::size_t size) {
  if (size > 0) XXH3_64bits_update(state_of(state), data, size);
}

std::uint64_t value(const void* state) {
  return XXH3_64bits_digest(static_cast<const XXH3_state_t*>(state));
}

}  // namespace

extern const DigestKernel ADAUGA_DIGEST_NAME{reset, add, value};

}  // namespace adauga
