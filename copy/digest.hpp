#pragma once

#include <cstddef>
#include <cstdint>

#include "base/byte_stream.hpp"

namespace adauga {

// One build of the digest, for one instruction set: each is XXH3's 64 bits, and gives the same
// value as every other for the same bytes.
struct DigestKernel {
  void (*reset)(void* state);
  void (*add)(void* state, const void* data, std::size_t size);
  std::uint64_t (*value)(const void* state);
};

// The builds, each compiled from the same source with its own flags (copy/xxh3_unit.cpp). The
// blank-dropping kernel that the run uses names the one for its instruction set.
extern const DigestKernel digest_plain;
#if defined(ADAUGA_WIDE_DIGESTS)
#if defined(__i386__)
extern const DigestKernel digest_sse2;  // where plain code may not use SSE2: 32-bit x86
#endif
extern const DigestKernel digest_avx2;
extern const DigestKernel digest_avx512;
#endif

// The build for the instruction set of the blank-dropping kernel that the run uses, chosen where
// that kernel is (copy/drop_blanks.cpp): the fastest this processor runs, or the one forced.
const DigestKernel& chosen_digest();

// A running digest of every byte given to it, in order. It proves that bytes read back are the
// ones a run wrote, without keeping them.
class Digest {
 public:
  Digest() : kernel_(&chosen_digest()) { kernel_->reset(state_); }
  void add(const char* data, std::size_t size) { kernel_->add(state_, data, size); }
  std::uint64_t value() const { return kernel_->value(state_); }

  // Room for XXH3's state, which each build checks.
  static constexpr std::size_t state_size = 640;

 private:
  const DigestKernel* kernel_;
  alignas(64) unsigned char state_[state_size];
};

// Passes every write on to `destination`, and adds to `digest` what landed there.
class DigestingSink : public ByteSink {
 public:
  DigestingSink(ByteSink& destination, Digest& digest)
      : destination_(destination), digest_(digest) {}
  Transfer write(const char* data, std::size_t size, const Stop* stop) override {
    const Transfer put = destination_.write(data, size, stop);
    digest_.add(data, put.bytes);
    return put;
  }

 private:
  ByteSink& destination_;
  Digest& digest_;
};

}  // namespace adauga
