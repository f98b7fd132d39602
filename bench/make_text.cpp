// Writes SIZE MiB (or SIZE KiB, with a K behind it) of text to standard output: words of 1 to 11
// letters, runs of blanks between them, and lines ending in LF or CRLF. The same seed gives the
// same text.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_text SIZE_IN_MIB[K] > FILE\n");
    return 2;
  }
  char* unit = nullptr;
  const std::uint64_t count = std::strtoull(argv[1], &unit, 10);
  const std::uint64_t size = count << (*unit == 'K' ? 10 : 20);
  std::uint64_t state = 0x9E3779B97F4A7C15u;
  const auto next = [&state](std::uint64_t bound) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state % bound;
  };
  static const char blanks[] = " \t";
  std::string text;
  text.reserve(1 << 20);
  std::uint64_t written = 0;
  unsigned words_on_line = 0;
  while (written < size) {
    const auto letters = 1 + next(11);
    for (std::uint64_t i = 0; i < letters; ++i) text.push_back(static_cast<char>('a' + next(26)));
    if (++words_on_line >= 4 + next(12)) {
      text += next(2) ? "\r\n" : "\n";
      words_on_line = 0;
    } else {
      for (auto run = 1 + next(3); run > 0; --run) text.push_back(blanks[next(4) == 0]);
    }
    if (text.size() >= (1 << 20) - 64 || written + text.size() >= size) {
      const auto n = std::min<std::uint64_t>(text.size(), size - written);
      if (std::fwrite(text.data(), 1, n, stdout) != n) return 1;
      written += n;
      text.clear();
    }
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}
