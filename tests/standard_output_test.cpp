// Standard output as a sink of the copy: after its first failure, which it reports once, every
// write still fails, so that no copy can take a lost write for a complete one.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

#include "app/standard_output.hpp"

namespace adauga {
namespace {

TEST(StandardOutput, EveryWriteAfterAFailureFailsToo) {
  const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  if (full < 0) GTEST_SKIP() << "no /dev/full to write to";
  std::fflush(stdout);
  const int saved = ::dup(STDOUT_FILENO);
  ASSERT_GE(saved, 0);
  ASSERT_EQ(::dup2(full, STDOUT_FILENO), STDOUT_FILENO);
  Diagnostics said(Diagnostics::held);
  StandardOutput out(said);
  const Transfer first = out.write("ab", 2, nullptr);
  const Transfer second = out.write("cd", 2, nullptr);
  ::dup2(saved, STDOUT_FILENO);
  ::close(saved);
  ::close(full);

  EXPECT_EQ(first.error, SystemError{ENOSPC});
  EXPECT_EQ(second.error, SystemError{ENOSPC});
  EXPECT_EQ(second.bytes, 0u);
  EXPECT_TRUE(out.failed());
  EXPECT_TRUE(said.any());
}

}  // namespace
}  // namespace adauga
