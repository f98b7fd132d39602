// libFuzzer target: every kernel that this processor runs against the reference, and the block
// copy, fed in pieces of random size and failing at chosen points, against a byte-at-a-time
// model.

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "copy/blank_copy.hpp"
#include "copy/drop_blanks.hpp"
#include "test_text.hpp"

namespace {

// Hands out its bytes in pieces whose sizes come from the fuzzer's input, and fails after
// `good` bytes when that is less than all of them.
class ChoppedSource : public adauga::ByteSource {
 public:
  ChoppedSource(const char* data, std::size_t size, std::uint8_t seed, std::size_t good)
      : data_(data), size_(size), state_(seed | 1u), good_(good) {}

  adauga::Transfer read(char* s, std::size_t n, const adauga::Stop*) override {
    if (at_ >= good_ && good_ < size_) return {.error = EIO};
    state_ = state_ * 1103515245u + 12345u;
    const std::size_t piece = 1 + (state_ >> 16) % 97;
    const std::size_t given = std::min({n, piece, size_ - at_, std::max(good_, at_) - at_});
    std::memcpy(s, data_ + at_, given);
    at_ += given;
    return {.bytes = given};
  }

 private:
  const char* data_;
  std::size_t size_;
  std::size_t at_ = 0;
  std::uint32_t state_;
  std::size_t good_;
};

// Takes `room` bytes, landing what fits of the write that fails.
class FullSink : public adauga::ByteSink {
 public:
  explicit FullSink(std::size_t room) : room_(room) {}
  adauga::Transfer write(const char* s, std::size_t n, const adauga::Stop*) override {
    const std::size_t fits = std::min(n, room_ - taken.size());
    taken.append(s, fits);
    return {.bytes = fits, .error = fits < n ? adauga::SystemError{ENOSPC} : 0};
  }
  std::string taken;

 private:
  std::size_t room_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 6) return 0;
  const std::uint8_t seed = data[0];
  const std::size_t block_size = 1 + data[1] % 200;
  const std::uintmax_t limit = data[2] < 200 ? adauga::no_limit : data[2] - 200u;
  const std::size_t slots = data[3] % 2 == 0 ? 1 : 4;
  // Where reading and writing fail, when they do.
  const std::size_t read_good = data[4] < 128 ? SIZE_MAX : data[4] - 128u;
  const std::size_t room = data[5] < 128 ? SIZE_MAX : data[5] - 128u;
  const char* text = reinterpret_cast<const char*>(data + 6);
  const std::size_t text_size = size - 6;

  const std::string model = adauga::testing::without_blanks(std::string_view(text, text_size));
  std::vector<char> out(text_size + adauga::kernel_slack);
  for (const auto& variant : adauga::kernel_variants()) {
    if (!variant.supported()) continue;
    const std::size_t kept = variant.kernel(text, text_size, out.data());
    if (kept != model.size() || std::memcmp(out.data(), model.data(), kept) != 0) std::abort();
  }

  const std::size_t readable = std::min<std::uintmax_t>({text_size, limit, read_good});
  const std::string expected = adauga::testing::without_blanks(std::string_view(text, readable));
  const bool read_fails = read_good < std::min<std::uintmax_t>(text_size, limit);
  const bool write_fails = expected.size() > room;

  ChoppedSource source(text, text_size, seed, read_good);
  FullSink destination(room);
  adauga::TransitBuffer ch(block_size, slots);
  adauga::Stop stop;
  const auto outcome = adauga::copy_nonblank(source, destination, ch, stop, limit, seed);
  // What landed is always a prefix of what should have, counted exactly.
  if (outcome.bytes_written != destination.taken.size() ||
      expected.compare(0, destination.taken.size(), destination.taken) != 0)
    std::abort();
  if (write_fails) {
    if (outcome.write_error != ENOSPC || destination.taken.size() != room) std::abort();
  } else if (destination.taken != expected || outcome.write_error != 0) {
    std::abort();
  }
  if (!write_fails && read_fails != (outcome.read_error == EIO)) std::abort();
  if (!write_fails && !read_fails && !outcome.complete()) std::abort();
  return 0;
}
