// Whether typed text is saved as UTF-8, from how the first file's text reads.

#include <gtest/gtest.h>

#include "app/typed_text.hpp"

namespace adauga {
namespace {

TEST(TypedAsUtf8, FollowsTheFirstFilesText) {
  EXPECT_TRUE(typed_as_utf8(TextReading::ascii)) << "new, empty or ASCII";
  EXPECT_TRUE(typed_as_utf8(TextReading::utf8));
  EXPECT_FALSE(typed_as_utf8(TextReading::code_page));
  EXPECT_FALSE(typed_as_utf8(std::nullopt)) << "a first file that could not be read";
}

}  // namespace
}  // namespace adauga
