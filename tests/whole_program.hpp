#pragma once

// What the tables of whole runs share: a case, the one test that runs it, the large texts that
// cases append and the patterns their error lines are held to.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <source_location>
#include <string>
#include <string_view>
#include <thread>

#include <locale.h>

#include "app/display_plan.hpp"
#include "copy/transit_buffer.hpp"
#include "process.hpp"
#include "test_text.hpp"

namespace adauga::testing {

using namespace std::chrono_literals;
using namespace std::string_literals;

namespace fs = std::filesystem;
using Files = std::map<std::string, SharedText>;
using FoundFiles = std::map<std::string, std::string>;

// A text made only when a case first reads it: the tables hold the recipe.
inline SharedText later(std::function<std::string()> make) {
  return SharedText::on_demand(std::move(make));
}

// More than one block of the copy, with every kind of blank, and large enough that as a first
// file its old part is shown beside the append. Its size is known before it is made, for the
// limits that the tables give.
inline constexpr std::size_t large_text_size = display_beside_from + 21;

inline const std::string& large_text() {
  static const std::string text = [] {
    std::string t;
    for (int line = 0; t.size() < large_text_size; ++line) {
      t += "rand " + std::to_string(line) + "\tcu\vcuvinte  si\fblancuri\r\n";
    }
    t.resize(large_text_size);
    return t;
  }();
  return text;
}

// Mostly non-blank and larger than any buffer on the way, so that a run reading its own output
// grows the file far beyond what it should; as a first file, its old part is shown beside the
// append.
inline constexpr std::size_t solid_text_size =
    std::max<std::size_t>(6u << 20, display_beside_from) + 5;

inline const std::string& solid_text() {
  static const std::string text = [] {
    std::string t;
    for (int line = 0; t.size() < solid_text_size; ++line)
      t += "rand" + std::to_string(line) + "\n";
    t.resize(solid_text_size);
    return t;
  }();
  return text;
}

// Past the size up to which a file is copied on the calling thread, and past 32 MiB, so that a
// failure part-way comes tens of MiB in.
inline const std::string& threads_text() {
  static const std::string text = [] {
    std::string t;
    while (t.size() <= std::max<std::uintmax_t>(TransitBuffer::one_thread_limit, 32u << 20)) {
      t += solid_text();
    }
    return t;
  }();
  return text;
}

// A large text, what the program keeps of it and what a run that appends it to a missing file
// shows: each made when a case first reads it, and shared by every case that uses it.
struct LargeText {
  SharedText text, kept, shown;
};

inline const LargeText& large(const std::string& (*make)()) {
  static std::map<const std::string& (*)(), LargeText> made;
  auto found = made.find(make);
  if (found == made.end()) {
    const SharedText kept = later([make] { return without_blanks(make()); });
    found = made.emplace(make, LargeText{later([make] { return make(); }), kept,
                                         later([kept] { return prompts + kept.str(); })})
                .first;
  }
  return found->second;
}

inline const SharedText& solid_old_and_appended() {
  static const SharedText text = later([] { return solid_text() + large(solid_text).kept.str(); });
  return text;
}

// The line that follows a display's failure once the append is whole.
inline std::string append_made(const std::string& name = "a.txt") {
  return "adauga: adaugarea in \"" + name + "\" s-a facut; afisarea a esuat\n";
}

// Error lines name the system's reason as {ENOENT} and the like. A build for another platform,
// started through ADAUGA_COMMAND, has its own system and so its own texts: there any reason is
// taken but "Invalid argument", which the C runtime says for whatever it cannot map.
inline std::string expected_pattern_text(const std::string& expected) {
  static const std::map<std::string, int> reasons = {{"ENOENT", ENOENT},
                                                     {"EACCES", EACCES},
                                                     {"EISDIR", EISDIR},
                                                     {"ENOSPC", ENOSPC},
                                                     {"EPIPE", EPIPE},
                                                     {"EFBIG", EFBIG},
                                                     {"EIO", EIO},
                                                     {"EINVAL", EINVAL},
                                                     {"EBADF", EBADF},
                                                     {"EMFILE", EMFILE},
                                                     {"ENAMETOOLONG", ENAMETOOLONG}};
  static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
  const auto escape = [](const std::string& text) {
    return std::regex_replace(text, special, R"(\$&)");
  };
  std::string pattern;
  std::size_t at = 0;
  for (std::size_t open; (open = expected.find('{', at)) != std::string::npos;) {
    const std::size_t close = expected.find('}', open);
    pattern += escape(expected.substr(at, open - at));
    const std::string token = expected.substr(open + 1, close - open - 1);
    // The system's own text, never the C runtime's catch-all; a closed pipe says so.
    const std::string other_system = token == "EPIPE" ? "[^\n]*[Pp]ipe[^\n]*" : "[^\n]+";
    pattern += custom_command() ? "(?!Invalid argument)" + other_system
                                : escape(std::strerror(reasons.at(token)));
    at = close + 1;
  }
  return pattern + escape(expected.substr(at));
}

inline std::regex expected_pattern(const std::string& expected) {
  return std::regex(expected_pattern_text(expected));
}

// The Windows build is started as a program whose name ends in .exe.
inline bool target_is_windows() {
  const auto command = program_command();
  return std::any_of(command.begin(), command.end(), [](const std::string& word) {
    return word.size() > 4 && word.compare(word.size() - 4, 4, ".exe") == 0;
  });
}

// Wine names the Unix files in the host's own locale: without a Romanian one, the letters beyond
// ASCII of a Romanian console's cases go.
inline bool host_speaks_romanian() {
  const locale_t romanian = ::newlocale(LC_CTYPE_MASK, "ro_RO.UTF-8", locale_t{});
  if (romanian == locale_t{}) return false;
  ::freelocale(romanian);
  return true;
}

// Waits, a minute at most, until the file at `path` holds `expected`; returns what it held last,
// or "" where it is missing.
inline std::string wait_for_content(const fs::path& path, const std::string& expected) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  std::string seen;
  while ((seen = fs::exists(path) ? read_file(path) : "") != expected &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return seen;
}

// Whether the tests run under a sanitizer, whose runtime needs memory and descriptors of its own
// that the tighter limits of some cases leave it no room for.
inline constexpr bool sanitized() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  return true;
#else
  return false;
#endif
#else
  return false;
#endif
}

inline FoundFiles files_in(const fs::path& folder) {
  FoundFiles files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file() && !entry.is_symlink()) {
      // A case may have taken the right to read a file away, from its owner too.
      fs::permissions(entry.path(), fs::perms::owner_read, fs::perm_options::add);
      files[fs::relative(entry.path(), folder).generic_string()] = read_file(entry.path());
    }
  }
  return files;
}

struct CliCase {
  std::string name;
  Files before;
  Launch launch;
  SharedText out;
  std::string err;  // whole lines; {ENOENT} and the like stand for the system's reason
  std::optional<std::string> err_on_windows;  // where Windows tells another failure
  int status = 0;
  Files after;  // every regular file of the folder afterwards
  std::function<void(const fs::path&)> setup = {};
  bool windows_only = false;         // names that only Windows reads this way
  const char* posix_only = nullptr;  // why the case cannot run on the Windows build
  bool unsanitized = false;          // its limits leave a sanitizer's runtime no room
  // Where the table that holds the row starts (a row inside INSTANTIATE_TEST_SUITE_P takes the
  // macro's line), so that a failure names the table and the row, not the runner alone.
  std::source_location table = std::source_location::current();
};

inline void PrintTo(const CliCase& c, std::ostream* os) {
  *os << c.name;
}

inline std::string case_name(const ::testing::TestParamInfo<CliCase>& param) {
  return param.param.name;
}

class CliTest : public ::testing::TestWithParam<CliCase> {};

inline const auto make_folder = [](const char* name) {
  return [name](const fs::path& folder) { fs::create_directory(folder / name); };
};

// Under Wine a standard output that the Unix side opened tells another volume than the same file
// opened by name, so the program cannot see that the two are one.
inline constexpr const char* wine_output_identity =
    "Wine gives standard output no true file identity";

inline const std::string letters = "ab c\n\td\n";
inline const std::string long_name = std::string(180, 'n') + ".txt";
inline const std::string deep_folder = std::string(60, 'd') + "/" + std::string(60, 'e') + "/" +
                                       std::string(60, 'f') + "/" + std::string(60, 'g') + "/" +
                                       std::string(60, 'h');

inline CliCase on_windows(CliCase c) {
  c.windows_only = true;
  return c;
}

// The smallest address space, to a page, in which the program starts and says that it got no
// name: what its image and its C runtime take.
inline unsigned long smallest_address_space() {
  TemporaryFolder folder;
  unsigned long fails = 0, works = 64ul << 20;
  while (works - fails > 4096) {
    const unsigned long middle = (fails + works) / 2 / 4096 * 4096;
    const Finished finished =
        run_program(folder.path(), {.input = "", .address_space_limit = middle});
    (finished.status == 1 && finished.out == "Nume fisier 1: " ? works : fails) = middle;
  }
  return works;
}

}  // namespace adauga::testing
