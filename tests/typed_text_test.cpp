// Whether typed text is saved as UTF-8, from how the first file's text reads.

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "app/typed_text.hpp"
#include "tests/process.hpp"

namespace adauga {
namespace {

TEST(TypedAsUtf8, FollowsTheFirstFilesText) {
  EXPECT_TRUE(typed_as_utf8(TextReading::ascii)) << "new, empty or ASCII";
  EXPECT_TRUE(typed_as_utf8(TextReading::utf8));
  EXPECT_FALSE(typed_as_utf8(TextReading::code_page));
  EXPECT_FALSE(typed_as_utf8(std::nullopt)) << "a first file that could not be read";
}

// The first file is read in blocks of 64 KiB: a letter that a block's end cuts is finished by the
// next block, and neither half is taken alone for a code page's byte.
TEST(FirstFilesText, ALetterCutByABlocksEndIsReadWhole) {
  testing::TemporaryFolder folder;
  const std::string name = (folder.path() / "a.txt").string();
  const std::string text = std::string(64 * 1024 - 1, 'a') + "\xc4\x83";  // then ă
  std::ofstream(name, std::ios::binary) << text;
  SystemError error = 0;
  std::optional<File> file = File::open_for_reading(name, error);
  ASSERT_TRUE(file) << error;
  EXPECT_EQ(text_reading_of(*file, text.size()), TextReading::utf8);
}

}  // namespace
}  // namespace adauga
