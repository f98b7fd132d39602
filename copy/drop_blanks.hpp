#pragma once

#include <cstddef>
#include <span>
#include <string>

#include "base/blank.hpp"
#include "copy/digest.hpp"

namespace adauga {

// A kernel copies the non-blank bytes of in[0, size) to out, in order, and returns how many it
// copied. out must have room for size + kernel_slack bytes: vector kernels store whole registers
// past the last byte they keep. in and out must not overlap.
using DropBlanksKernel = std::size_t (*)(const char* in, std::size_t size, char* out);

inline constexpr std::size_t kernel_slack = 64;

// The plain byte-at-a-time loop with a branch, kept as the reference that every other kernel
// must match.
std::size_t drop_blanks_reference(const char* in, std::size_t size, char* out);

struct KernelVariant {
  const char* name;
  DropBlanksKernel kernel;
  bool (*supported)();  // whether this processor can run it
  // The digest built for the same instruction set, which the run uses with this kernel.
  const DigestKernel* digest;
};

// Every kernel built into the program, the most capable first and the portable one last.
std::span<const KernelVariant> kernel_variants();

// The fastest kernel that this processor supports, chosen once, unless force_kernel chose
// another.
const KernelVariant& chosen_kernel();

enum class KernelChoice { forced, unknown, unsupported };

// Makes the run use the kernel named `name`, as ADAUGA_KERNEL asks, so that every kernel can be
// tried on the whole program; unless the program has no kernel of that name, or this processor
// cannot run it. Called before any copy starts.
KernelChoice force_kernel(const std::string& name);

// Drops the blanks of one block with the chosen kernel.
std::size_t drop_blanks(const char* in, std::size_t size, char* out);

}  // namespace adauga
