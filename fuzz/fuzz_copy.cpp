// libFuzzer target: every kernel that this processor runs against the reference, and the block
// copy, fed in pieces of random size, against a byte-at-a-time model.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "blank_copy.hpp"
#include "drop_blanks.hpp"

namespace {

// Hands out its bytes in pieces whose sizes come from the fuzzer's input.
class ChoppedSource : public std::streambuf {
 public:
  ChoppedSource(const char* data, std::size_t size, std::uint8_t seed)
      : data_(data), size_(size), state_(seed | 1u) {}

 protected:
  std::streamsize xsgetn(char* s, std::streamsize n) override {
    state_ = state_ * 1103515245u + 12345u;
    const std::size_t piece = 1 + (state_ >> 16) % 97;
    const std::size_t given = std::min({static_cast<std::size_t>(n), piece, size_ - at_});
    std::memcpy(s, data_ + at_, given);
    at_ += given;
    return static_cast<std::streamsize>(given);
  }

 private:
  const char* data_;
  std::size_t size_;
  std::size_t at_ = 0;
  std::uint32_t state_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const std::uint8_t seed = data[0];
  const std::size_t block_size = 1 + data[1] % 200;
  const std::uintmax_t limit = data[2] < 200 ? adauga::no_limit : data[2] - 200u;
  const char* text = reinterpret_cast<const char*>(data + 3);
  const std::size_t text_size = size - 3;

  std::string model;
  for (std::size_t i = 0; i < text_size; ++i) {
    if (!adauga::is_blank(static_cast<unsigned char>(text[i]))) model.push_back(text[i]);
  }

  std::vector<char> out(text_size + adauga::kernel_slack);
  for (const auto& variant : adauga::kernel_variants()) {
    if (!variant.supported()) continue;
    const std::size_t kept = variant.kernel(text, text_size, out.data());
    if (kept != model.size() || std::memcmp(out.data(), model.data(), kept) != 0) std::abort();
  }

  ChoppedSource source(text, text_size, seed);
  std::stringbuf destination(std::ios::out);
  adauga::TransitBuffer ch(block_size);
  const auto outcome = adauga::copy_nonblank(source, destination, ch, limit, seed);
  std::string expected;
  for (std::size_t i = 0; i < std::min<std::uintmax_t>(text_size, limit); ++i) {
    if (!adauga::is_blank(static_cast<unsigned char>(text[i]))) expected.push_back(text[i]);
  }
  if (!outcome.complete() || destination.str() != expected ||
      outcome.bytes_written != expected.size())
    std::abort();
  return 0;
}
