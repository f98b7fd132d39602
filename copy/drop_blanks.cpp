#include "copy/drop_blanks.hpp"

#include <array>
#include <cstdint>
#include <cstring>

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define ADAUGA_X86 1
#include <cpuid.h>
#include <immintrin.h>
#if defined(__GLIBC__) && __has_include(<sys/platform/x86.h>)
#define ADAUGA_LIBC_KNOWS_FEATURES 1
#include <sys/platform/x86.h>
#endif
#endif

namespace adauga {

std::size_t drop_blanks_reference(const char* in, std::size_t size, char* out) {
  std::size_t kept = 0;
  for (std::size_t i = 0; i < size; ++i) {
    if (!is_blank(static_cast<unsigned char>(in[i]))) out[kept++] = in[i];
  }
  return kept;
}

namespace {

bool always() {
  return true;
}

// Every byte is stored and the output position moves only past the kept ones: no branch for the
// processor to mispredict on text, where blanks come at random.
std::size_t drop_blanks_scalar(const char* in, std::size_t size, char* out) {
  std::size_t kept = 0;
  for (std::size_t i = 0; i < size; ++i) {
    out[kept] = in[i];
    kept += !is_blank(static_cast<unsigned char>(in[i]));
  }
  return kept;
}

#ifdef ADAUGA_X86

// The 32-bit Windows stack is only 4-byte aligned; realigning it keeps vector spills safe there.
#if defined(__i386__)
#define ADAUGA_KERNEL(features) __attribute__((target(features), force_align_arg_pointer))
#else
#define ADAUGA_KERNEL(features) __attribute__((target(features)))
#endif

// For each low nibble, the one blank byte that has it, or 0 where none has (0 is never blank and
// has low nibble 0, which maps to space). pshufb gives 0 for bytes from 0x80 up, which are kept.
// Repeated for each 16-byte lane of the widest register.
// Made from is_blank itself, which must leave each low nibble at most one blank below 0x80.
constexpr auto make_blank_table() {
  std::uint8_t lane[16] = {};
  for (unsigned byte = 1; byte < 0x80; ++byte) {
    if (is_blank(static_cast<unsigned char>(byte)))
      lane[byte & 0x0F] = static_cast<std::uint8_t>(byte);
  }
  std::array<std::uint8_t, 64> table{};
  for (std::size_t i = 0; i < table.size(); ++i) table[i] = lane[i % 16];
  return table;
}
alignas(64) constexpr auto blank_by_nibble = make_blank_table();

constexpr bool table_finds_every_blank() {
  for (unsigned byte = 0; byte < 0x100; ++byte) {
    const bool found = byte < 0x80 && blank_by_nibble[byte & 0x0F] == byte;
    if (found != is_blank(static_cast<unsigned char>(byte))) return false;
  }
  return true;
}
static_assert(table_finds_every_blank(), "two blanks share a low nibble, or one is 0x80 or more");

// For each 8-bit keep mask, the pshufb indices that gather the kept bytes of 8 to the front.
constexpr auto make_gather_table() {
  std::array<std::array<std::uint8_t, 8>, 256> table{};
  for (unsigned mask = 0; mask < 256; ++mask) {
    unsigned at = 0;
    for (std::uint8_t bit = 0; bit < 8; ++bit) {
      if (mask & (1u << bit)) table[mask][at++] = bit;
    }
    for (; at < 8; ++at) table[mask][at] = 0x80;
  }
  return table;
}
alignas(64) constexpr auto gather_table = make_gather_table();

ADAUGA_KERNEL("ssse3,popcnt")
inline std::size_t emit8(__m128i bytes, unsigned keep, char* out) {
  const __m128i gather =
      _mm_loadl_epi64(reinterpret_cast<const __m128i*>(gather_table[keep].data()));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(bytes, gather));
  return static_cast<std::size_t>(_mm_popcnt_u32(keep));
}

ADAUGA_KERNEL("ssse3,popcnt")
std::size_t drop_blanks_ssse3(const char* in, std::size_t size, char* out) {
  const __m128i blanks = _mm_load_si128(reinterpret_cast<const __m128i*>(blank_by_nibble.data()));
  std::size_t i = 0, kept = 0;
  for (; i + 16 <= size; i += 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    const __m128i blank = _mm_cmpeq_epi8(_mm_shuffle_epi8(blanks, x), x);
    const unsigned keep = ~static_cast<unsigned>(_mm_movemask_epi8(blank)) & 0xFFFF;
    kept += emit8(x, keep & 0xFF, out + kept);
    kept += emit8(_mm_srli_si128(x, 8), keep >> 8, out + kept);
  }
  return kept + drop_blanks_scalar(in + i, size - i, out + kept);
}

ADAUGA_KERNEL("avx2,ssse3,popcnt")
std::size_t drop_blanks_avx2(const char* in, std::size_t size, char* out) {
  const __m256i blanks =
      _mm256_load_si256(reinterpret_cast<const __m256i*>(blank_by_nibble.data()));
  std::size_t i = 0, kept = 0;
  for (; i + 32 <= size; i += 32) {
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
    const __m256i blank = _mm256_cmpeq_epi8(_mm256_shuffle_epi8(blanks, x), x);
    const auto keep = ~static_cast<std::uint32_t>(_mm256_movemask_epi8(blank));
    const __m128i low = _mm256_castsi256_si128(x);
    const __m128i high = _mm256_extracti128_si256(x, 1);
    kept += emit8(low, keep & 0xFF, out + kept);
    kept += emit8(_mm_srli_si128(low, 8), (keep >> 8) & 0xFF, out + kept);
    kept += emit8(high, (keep >> 16) & 0xFF, out + kept);
    kept += emit8(_mm_srli_si128(high, 8), keep >> 24, out + kept);
  }
  // The tail and whatever runs after this kernel may be legacy SSE code, which pays dearly on
  // many processors for upper halves that AVX code left set; the AVX-512 kernels end here too.
  _mm256_zeroupper();
  return kept + drop_blanks_ssse3(in + i, size - i, out + kept);
}

// Without VBMI2 there is no byte compress; the 32-bit one works on 16 bytes widened to 16 lanes.
ADAUGA_KERNEL("avx512f,avx512bw,popcnt")
std::size_t drop_blanks_avx512(const char* in, std::size_t size, char* out) {
  const __m512i blanks = _mm512_load_si512(blank_by_nibble.data());
  std::size_t i = 0, kept = 0;
  for (; i + 64 <= size; i += 64) {
    const __m512i x = _mm512_loadu_si512(in + i);
    const std::uint64_t keep = ~_mm512_cmpeq_epi8_mask(_mm512_shuffle_epi8(blanks, x), x);
    for (unsigned q = 0; q < 4; ++q) {
      const auto mask = static_cast<__mmask16>(keep >> (16 * q));
      const __m128i quarter = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i + 16 * q));
      // The maskz forms, because the plain ones trip GCC's uninitialized-value warning.
      const __m512i wide =
          _mm512_maskz_compress_epi32(mask, _mm512_maskz_cvtepu8_epi32(0xFFFF, quarter));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + kept),
                       _mm512_maskz_cvtepi32_epi8(0xFFFF, wide));
      kept += static_cast<std::size_t>(_mm_popcnt_u32(mask));
    }
  }
  return kept + drop_blanks_avx2(in + i, size - i, out + kept);
}

// Compress into a register, then store it whole: the compress-to-memory form is slow on some
// processors.
ADAUGA_KERNEL("avx512f,avx512bw,avx512vbmi2,avx2,popcnt")
std::size_t drop_blanks_avx512vbmi2(const char* in, std::size_t size, char* out) {
  const __m512i blanks = _mm512_load_si512(blank_by_nibble.data());
  std::size_t i = 0, kept = 0;
  for (; i + 64 <= size; i += 64) {
    const __m512i x = _mm512_loadu_si512(in + i);
    const __mmask64 keep = ~_mm512_cmpeq_epi8_mask(_mm512_shuffle_epi8(blanks, x), x);
    _mm512_storeu_si512(out + kept, _mm512_maskz_compress_epi8(keep, x));
    kept += static_cast<std::size_t>(__builtin_popcountll(keep));
  }
  return kept + drop_blanks_avx2(in + i, size - i, out + kept);
}

// What the kernels need of the processor and of the system. The vector registers count only
// where the system saves them (OSXSAVE, then XCR0): a processor with AVX-512 under a system that
// does not save its state must not run those kernels.
struct Features {
  bool ssse3 = false, avx2 = false, avx512 = false, avx512vbmi2 = false;
};

#ifdef ADAUGA_LIBC_KNOWS_FEATURES

// The C library asked the processor and the system once as the process started, and "active"
// means both allow it. In a virtual machine each CPUID is a trap to the hypervisor: asking again
// would cost as much as a few system calls.
Features processor_features() {
  Features found;
  found.ssse3 = CPU_FEATURE_ACTIVE(SSSE3) && CPU_FEATURE_ACTIVE(POPCNT);
  found.avx2 = found.ssse3 && CPU_FEATURE_ACTIVE(AVX2);
  found.avx512 = found.avx2 && CPU_FEATURE_ACTIVE(AVX512F) && CPU_FEATURE_ACTIVE(AVX512BW);
  found.avx512vbmi2 = found.avx512 && CPU_FEATURE_ACTIVE(AVX512_VBMI2);
  return found;
}

#else

// Asked with three instructions of our own: the compiler runtime's check asks the processor far
// more. Leaf 7 needs no look at the highest leaf first: a processor with XSAVE has leaf 13, which
// describes it.
Features processor_features() {
  Features found;
  unsigned a = 0, b = 0, c = 0, d = 0;
  __cpuid(1, a, b, c, d);
  found.ssse3 = (c & bit_SSSE3) != 0 && (c & bit_POPCNT) != 0;
  if (!found.ssse3 || (c & bit_OSXSAVE) == 0 || (c & bit_AVX) == 0) return found;
  unsigned low = 0, high = 0;
  __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
  const bool ymm_saved = (low & 0x6) == 0x6;                 // SSE and AVX state
  const bool zmm_saved = ymm_saved && (low & 0xE0) == 0xE0;  // opmask and both ZMM halves
  __cpuid_count(7, 0, a, b, c, d);
  found.avx2 = ymm_saved && (b & bit_AVX2) != 0;
  found.avx512 = found.avx2 && zmm_saved && (b & bit_AVX512F) != 0 && (b & bit_AVX512BW) != 0;
  found.avx512vbmi2 = found.avx512 && (c & bit_AVX512VBMI2) != 0;
  return found;
}

#endif

const Features& features() {
  static const Features found = processor_features();
  return found;
}

bool has_ssse3() {
  return features().ssse3;
}
bool has_avx2() {
  return features().avx2;
}
bool has_avx512() {
  return features().avx512;
}
bool has_avx512vbmi2() {
  return features().avx512vbmi2;
}

#endif  // ADAUGA_X86

// Each kernel's digest is the widest build that its own instruction set runs: the plain one where
// no wider one was built.
#if defined(ADAUGA_X86) && defined(ADAUGA_WIDE_DIGESTS)
constexpr const DigestKernel* digest_512 = &digest_avx512;
constexpr const DigestKernel* digest_256 = &digest_avx2;
#if defined(__i386__)
constexpr const DigestKernel* digest_128 = &digest_sse2;
#else
constexpr const DigestKernel* digest_128 = &digest_plain;
#endif
#else
constexpr const DigestKernel* digest_512 = &digest_plain;
constexpr const DigestKernel* digest_256 = &digest_plain;
constexpr const DigestKernel* digest_128 = &digest_plain;
#endif

constexpr KernelVariant variants[] = {
#ifdef ADAUGA_X86
    {"avx512vbmi2", drop_blanks_avx512vbmi2, has_avx512vbmi2, digest_512},
    {"avx512", drop_blanks_avx512, has_avx512, digest_512},
    {"avx2", drop_blanks_avx2, has_avx2, digest_256},
    {"ssse3", drop_blanks_ssse3, has_ssse3, digest_128},
#endif
    {"scalar", drop_blanks_scalar, always, &digest_plain},
};

const KernelVariant* forced = nullptr;

}  // namespace

std::span<const KernelVariant> kernel_variants() {
  return variants;
}

const KernelVariant& chosen_kernel() {
  static const KernelVariant& fastest = [&]() -> const KernelVariant& {
    for (const auto& variant : variants) {
      if (variant.supported()) return variant;
    }
    return variants[std::size(variants) - 1];
  }();
  return forced != nullptr ? *forced : fastest;
}

KernelChoice force_kernel(const std::string& name) {
  for (const auto& variant : variants) {
    if (name != variant.name) continue;
    if (!variant.supported()) return KernelChoice::unsupported;
    forced = &variant;
    return KernelChoice::forced;
  }
  return KernelChoice::unknown;
}

const DigestKernel& chosen_digest() {
  return *chosen_kernel().digest;
}

std::size_t drop_blanks(const char* in, std::size_t size, char* out) {
  return chosen_kernel().kernel(in, size, out);
}

}  // namespace adauga
