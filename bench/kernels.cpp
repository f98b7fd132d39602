// Throughput of each blank-dropping kernel on a block that stays in cache, beside memcpy of the
// same block.

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "copy/blank_copy.hpp"
#include "copy/drop_blanks.hpp"

namespace {

// Text like the whole-run benchmark's: words of 1 to 11 letters and runs of blanks.
std::vector<char> text_block(std::size_t size) {
  // The fixed seed makes each call with the same size return the same bytes, so all kernels filter
  // identical text.
  std::mt19937 random(42);
  std::vector<char> text;
  while (text.size() < size) {
    for (auto letters = 1 + random() % 11; letters > 0; --letters) {
      text.push_back(static_cast<char>('a' + random() % 26));
    }
    // Runs average two blanks against words of six letters, so about a quarter of the block is
    // dropped.
    for (auto run = 1 + random() % 3; run > 0; --run) text.push_back(random() % 8 ? ' ' : '\n');
  }
  // The last word and run can overshoot by up to 13 bytes, and the cut makes the block exactly
  // `size` long.
  text.resize(size);
  return text;
}

void run_kernel(benchmark::State& state, adauga::DropBlanksKernel kernel) {
  const auto size = static_cast<std::size_t>(state.range(0));
  const std::vector<char> in = text_block(size);
  std::vector<char> out(size + adauga::kernel_slack);
  for (auto _ : state) {
    // Together with the clobber below, this keeps the compiler from dropping work whose result
    // nothing reads.
    benchmark::DoNotOptimize(kernel(in.data(), size, out.data()));
    benchmark::ClobberMemory();
  }
  // Counts bytes read, not bytes kept, so a kernel's rate compares directly with memcpy's.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

// Takes and returns what a kernel does, so run_kernel can time it in the same loop.
std::size_t copy_whole(const char* in, std::size_t size, char* out) {
  std::memcpy(out, in, size);
  return size;
}

constexpr long block = adauga::TransitBuffer::largest_block;

}  // namespace

BENCHMARK_CAPTURE(run_kernel, memcpy, copy_whole)->Arg(16 << 10)->Arg(block);
BENCHMARK_CAPTURE(run_kernel, reference, adauga::drop_blanks_reference)->Arg(16 << 10)->Arg(block);

int main(int argc, char** argv) {
  for (const auto& variant : adauga::kernel_variants()) {
    // An unsupported variant is skipped before registration, so its kernel is never called here.
    if (!variant.supported()) continue;
    benchmark::RegisterBenchmark((std::string("run_kernel/") + variant.name).c_str(), run_kernel,
                                 variant.kernel)
        ->Arg(16 << 10)
        ->Arg(block);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
